// Video presentation: the window size, fullscreen, the brightness and gamma
// table, fetching and uploading the game's picture, and composing one
// presented picture (background, the placed and rotated game picture with
// CRT scanlines and phosphor mask, gadgets, menu, indicators, toast).
// Colours are 0xAABBGGRR words, as in the UI.
#pragma once

#include <cstdint>

struct SDL_Rect;

// ---- Window ----
// The window size for a window_scale: height native_height x scale, width
// that times the aspect (rounded), swapped for an odd rotation.
void fe_window_size(int scale, int* w, int* h);
// Lowers the scale while the window would not fit a desktop of dw x dh
// (40 and 80 pixels of room) and the scale is above 1; returns the scale.
int fe_fit_window_scale(int scale, int dw, int dh);
// The usable area of the window's screen (the first screen before the
// window exists): without the panels and docks the system reserves, or the
// whole desktop when the system does not say. False when SDL knows neither.
bool fe_usable_display_area(SDL_Rect* area);
// fe_fit_window_scale for that area; the scale unchanged when it is unknown.
int fe_fit_window_scale_to_display(int scale);
// Desktop fullscreen on or off per the setting; when windowed, window_scale
// is fitted to the screen and the window takes its size, moved back inside
// the usable area when it runs past an edge.
void fe_apply_fullscreen();
// Asks the renderer for the vsync setting, then notes what it does.
void fe_apply_vsync();
// Notes whether the renderer really presents in step with the display: the
// setting is on, SDL reports vsync and the renderer is not the software
// one (whose presents never wait for the display). Pacing and the main
// loop's sleep go by this, not by the setting alone.
void fe_note_renderer_vsync();
// Creates the game texture (ARGB8888, streaming, native size) with the
// filter's scale mode; false when SDL fails.
bool fe_create_game_texture();
// Gives the game texture the scale mode of the filter setting; safe at any
// point of a frame (every change of the texture's scale mode goes through
// the same code, see video.cpp).
void fe_apply_filter();
// Destroys the scanline, mask and glow textures (made again when needed).
void fe_destroy_crt_textures();

// ---- Picture ----
void fe_rebuild_brightness_table();
// The brightness or gamma setting changed: the table is rebuilt and the
// picture held in xrgb_frame uploaded through it again, so a paused or held
// game and the Display page's preview show the new colours at once.
void fe_apply_brightness();
// The game's picture into xrgb_frame (15-bit pictures widened).
void fe_fetch_frame();
// xrgb_frame through the brightness table into the game texture.
void fe_upload_frame();
// Both: the game's picture as it is now onto the screen, after frames ran
// or after the game jumped to another moment (a state, a movie's start, a
// rewind step).
void fe_refresh_picture();

// ---- Composition ----
// Composes and presents one picture; adds one to presented_count.
void fe_render_frame();
// Places the picture with its overlays in an area at the viewport's origin;
// `dim` darkens it (menu open).
void fe_draw_game_picture(int area_w, int area_h, bool dim);
// The picture's rectangle in its own (unrotated) frame inside an area.
void fe_picture_rect(int area_w, int area_h, SDL_Rect* out);
// Makes the scanline texture when missing and the mask texture when the
// rectangle or the mask settings changed.
void fe_build_crt_textures(const SDL_Rect* rect);
// One mask texel (0xAARRGGBB, opaque) of mask `kind` at strength percent.
uint32_t fe_mask_texel(int kind, int strength, int x, int y);
