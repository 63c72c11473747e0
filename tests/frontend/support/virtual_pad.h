// A virtual game controller for tests that drive the frontend with one.
#pragma once

#include <SDL.h>

namespace orb_test {

// Attaches a virtual controller with every standard axis and button and
// opens its joystick; null, with a test failure, when SDL refuses.
SDL_Joystick* attach_virtual_pad();

}  // namespace orb_test
