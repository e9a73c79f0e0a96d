/*
 * Declares, with C linkage so that the names link unmangled, the calls between the app's C++ code
 * and the page's script. Only numbers and pointers cross, so images and cameras are referred to by
 * integer ids and sizes come back through int pointers.
 */
#pragma once

// The page side of the web backends (library.js).
extern "C" {
void tvk_setup();
int tvk_canvas_size(int* width, int* height);
unsigned tvk_image_shape(int w, int h, int radius, int ring);
unsigned tvk_image_white();
// Gives no size, unlike tvk_image_text: a sprite may still be loading, so its size is asked for by
// id with tvk_image_size.
unsigned tvk_image_sprite(const char* path);
int tvk_image_size(unsigned id, int* width, int* height);
unsigned tvk_image_text(const char* text, int px, int bold, int wrap, int align, int* width, int* height);
int tvk_text_width(const char* text, int px, int bold);
unsigned tvk_image_pixels(unsigned id, const unsigned char* rgba, int width, int height);
void tvk_image_drop(unsigned id);
// bounds has no count of its own, so both sides must agree on its length.
void tvk_replay(const int* boxes, int box_count, const double* calls, int call_count, const int* bounds);
double tvk_now_ms();
void tvk_schedule(double ms);
int tvk_frames();
void tvk_field_show(const char* key, int kind, const char* text, int limit, float x, float y, float w, float h);
void tvk_field_hide();
void tvk_audio_play(const char* key, const char* path, float volume, int loop);
void tvk_audio_stop(const char* key);
void tvk_audio_stop_all();
void tvk_dialog_show(const char* title, const char* message, const char* const* labels, int count);
int tvk_capture(const char* name);
void tvk_storage_put(int serial, const char* path, const unsigned char* bytes, int size);
void tvk_storage_remove(int serial, const char* path);
int tvk_storage_claim(const char* path);
void tvk_http_keep(const char* key, const char* url, const char* body, const char* clears);
void tvk_http_drop(const char* key);
char* tvk_page_origin();
int tvk_log_to_console();
void tvk_status(const char* text);
}

// The player's side, called by the page and by the services whose results arrive between frames.
extern "C" void tvk_wake();

// The page's cameras (library.js).
extern "C" {
int tvk_camera_available();
// The id returned here is what the other camera calls take.
int tvk_camera_open(int front, int width, int height);
void tvk_camera_play(int id);
void tvk_camera_stop(int id);
void tvk_camera_close(int id);
int tvk_camera_frame_size(int id, int* width, int* height);
// rgba comes without a capacity, so the caller must provide width x height x 4 bytes: 640 x 480
// needs 1,228,800.
int tvk_camera_copy(int id, unsigned char* rgba, int width, int height);
}
