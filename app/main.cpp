// Korvane Orbrenn Recomp: the CV1000-D game in the SDL2 frontend.
#include "app/app.h"

int main(int argc, char** argv) { return app_main(argc, argv); }
