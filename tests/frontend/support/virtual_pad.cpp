/*
 * Attaches an SDL virtual joystick typed as a game controller, with every standard axis and
 * button, then opens it. EXPECT is used rather than ASSERT, so the function can still return null.
 */
#include "tests/frontend/support/virtual_pad.h"

#include <gtest/gtest.h>

namespace orb_test {

SDL_Joystick* attach_virtual_pad() {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "Virtual Pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    if (index < 0) return nullptr;
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr) << SDL_GetError();
    return j;
}

}  // namespace orb_test
