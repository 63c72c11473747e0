// Input movies (see movies.h).
//
// A movie file is whole from the moment it has its name. The head and the
// container are written to "<name>.tmp", flushed to disk and then given
// the movie's name in one step that never replaces a file (a recording of
// the same second takes the next "_NN" name); a crash before that leaves
// only the ".tmp" file, which is never played. The same open file then
// takes one word per frame, flushed at once, so a crash keeps every frame
// played so far and cuts at most the last word, which playback ignores.
#include "frontend/movies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/audio.h"
#include "frontend/files.h"
#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/rewind.h"
#include "frontend/savestates.h"
#include "frontend/state.h"
#include "frontend/state_file.h"
#include "frontend/ui/menu.h"
#include "frontend/video.h"

namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

const char* id() { return g_fe.desc.id ? g_fe.desc.id : ""; }

void close_recording() {
    movie_state& m = g_fe.movie;
    if (!m.recording) return;
    std::fclose(m.recording);
    m.recording = nullptr;
    m.recording_path[0] = '\0';
    fe_show_toast("Recording saved");
}

void end_playback() {
    movie_state& m = g_fe.movie;
    if (!m.playback) return;
    std::free(m.playback);
    m.playback = nullptr;
    m.playback_size = m.playback_offset = 0;
    fe_show_toast("Playback finished");
    fe_log("movie playback finished");
}

// A new file for the movie's head, in place of one left by a recording
// that never got its name (see fe_create_file).
FILE* open_for_writing(const char* path) {
    const int fd = fe_create_file(path);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

// Gives the written head its movie name: the one chosen, or, when another
// file took it meanwhile, the next free name of the same second. Never over
// an existing file. `name` and `path` then hold the name it got.
bool publish(const char* tmp, int64_t when, char* name, size_t name_size, char* path, size_t path_size) {
    for (int attempt = 0; attempt < 100; attempt++) {
        if (attempt > 0 && !(fe_movie_file_name(g_fe.movies_dir, id(), when, name, name_size) &&
                             fe_path_join(path, path_size, g_fe.movies_dir, name)))
            return false;
        const int err = fe_rename_new(tmp, path);
        if (err == 0) return true;
        if (err != EEXIST) return false;
    }
    return false;
}

// The name's part from its last "." is exactly ".femv" and it begins with
// "movie-<id>-".
bool is_movie_of(const char* name, const char* prefix) {
    const char* dot = std::strrchr(name, '.');
    return dot && std::strcmp(dot, ".femv") == 0 && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// ---- The frame step ----

bool fe_movie_next_input(uint32_t* word) {
    movie_state& m = g_fe.movie;
    if (!m.playback) return false;
    size_t offset = static_cast<size_t>(m.playback_offset);
    if (!fe_movie_take_word(m.playback, static_cast<size_t>(m.playback_size), &offset, word)) {
        fe_end_movies();
        *word = 0;
        return true;
    }
    m.playback_offset = offset;
    return true;
}

void fe_movie_record_input(uint32_t word) {
    movie_state& m = g_fe.movie;
    if (!m.recording) return;
    uint8_t b[4];
    put32(b, word);
    if (std::fwrite(b, 1, 4, m.recording) != 4 || std::fflush(m.recording) != 0) {
        // A disk that fills up ends the recording; what was written stays.
        std::fclose(m.recording);
        m.recording = nullptr;
        fe_show_toast_path(FE_TOAST_FAILED_SAVE, "Recording stopped: cannot write ", m.recording_path);
        m.recording_path[0] = '\0';
        m.movie_status[0] = '\0';
        return;
    }
    // Past its longest a movie could no longer be played back: it ends here.
    if (++m.recorded_frames >= FE_MOVIE_MAX_FRAMES) {
        fe_log("movie %s reached %llu frames, the longest a movie may be", m.recording_path,
               static_cast<unsigned long long>(m.recorded_frames));
        close_recording();
        m.movie_status[0] = '\0';
    }
}

// ---- Recording and playback ----

void fe_end_movies() {
    close_recording();
    end_playback();
    g_fe.movie.movie_status[0] = '\0';
}

bool fe_movie_recording() { return g_fe.movie.recording != nullptr; }
bool fe_movie_playing() { return g_fe.movie.playback != nullptr; }
const char* fe_movie_status() { return g_fe.movie.movie_status; }

bool fe_movie_file_name(const char* folder, const char* game_id, int64_t when, char* name, size_t size) {
    std::time_t t = static_cast<std::time_t>(when);
    std::tm local{};
    if (!localtime_r(&t, &local)) return false;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // "_NN" sorts after ".femv" byte-wise, so a later file of the same
    // second still has the greater name.
    for (int k = 1; k < 100; k++) {
        int n = k == 1 ? std::snprintf(name, size, "movie-%s-%s.femv", game_id, stamp)
                       : std::snprintf(name, size, "movie-%s-%s_%02d.femv", game_id, stamp, k);
        if (n < 0 || static_cast<size_t>(n) >= size) return false;
        char path[FE_PATH_MAX];
        if (!fe_path_join(path, sizeof path, folder, name)) return false;
        if (!fe_is_file(path) && !fe_is_dir(path)) return true;
    }
    return false;
}

bool fe_start_recording() {
    movie_state& m = g_fe.movie;
    fe_end_movies();
    size_t size = 0;
    uint8_t* c = fe_build_state_container(&size);
    if (!c || size > 0xFFFFFFFFull) {
        std::free(c);
        fe_show_failed_save("Cannot start recording");
        return false;
    }
    const int64_t when = static_cast<int64_t>(std::time(nullptr));
    char name[256] = "", path[FE_PATH_MAX] = "", tmp[FE_PATH_MAX] = "";
    FILE* f = nullptr;
    if (fe_movie_file_name(g_fe.movies_dir, id(), when, name, sizeof name) &&
        fe_path_join(path, sizeof path, g_fe.movies_dir, name)) {
        const int n = std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
        if (n > 0 && static_cast<size_t>(n) < sizeof tmp) f = open_for_writing(tmp);
    }
    bool ok = false;
    if (f) {
        uint8_t head[FE_MOVIE_HEAD];
        std::memcpy(head, "FEMOVIE1", 8);
        put32(head + 8, static_cast<uint32_t>(size));
        ok = std::fwrite(head, 1, sizeof head, f) == sizeof head && std::fwrite(c, 1, size, f) == size &&
             std::fflush(f) == 0 && fsync(fileno(f)) == 0 &&
             publish(tmp, when, name, sizeof name, path, sizeof path);
        if (!ok) {
            std::fclose(f);
            unlink(tmp);
        }
    }
    std::free(c);
    if (!ok) {
        fe_show_toast_path(FE_TOAST_FAILED_SAVE, "Cannot write ", path[0] ? path : g_fe.movies_dir);
        return false;
    }
    m.recording = f;
    m.recorded_frames = 0;
    std::snprintf(m.recording_path, sizeof m.recording_path, "%s", path);
    std::snprintf(m.movie_status, sizeof m.movie_status, "REC %s", name);
    fe_show_toast("Recording inputs to %s", name);
    return true;
}

bool fe_play_latest_movie() {
    fe_end_movies();
    // The newest movie of the current version: the greatest name.
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "movie-%s-", id());
    dir_entry* list = nullptr;
    int count = fe_list_dir(g_fe.movies_dir, &list);
    const char* best = nullptr;
    for (int i = 0; i < count; i++) {
        if (list[i].is_dir || !is_movie_of(list[i].name, prefix)) continue;
        if (!best || std::strcmp(list[i].name, best) > 0) best = list[i].name;
    }
    char name[FE_DIR_NAME_MAX] = "";
    if (best) std::snprintf(name, sizeof name, "%s", best);
    std::free(list);
    if (!name[0]) {
        fe_show_toast("No recorded movies yet");
        return false;
    }
    char path[FE_PATH_MAX];
    size_t size = 0;
    int result = FE_READ_FAILED, error = ENAMETOOLONG;
    mode_t type = 0;
    uint8_t* data = fe_path_join(path, sizeof path, g_fe.movies_dir, name)
                        ? fe_read_file(path, FE_MOVIE_FILE_MAX, &size, &result, &error, &type)
                        : nullptr;
    if (result == FE_READ_TOO_LARGE) {
        fe_show_toast("Movie file is too large (%zu bytes)", size);
        return false;
    }
    if (!data) {
        char why[160];
        fe_read_failure_text(result, error, type, why, sizeof why);
        fe_log("movie %s cannot be read: %s", path, why);
        fe_show_toast("Movie file cannot be read: %s", why);
        return false;
    }
    size_t n = 0;
    const int head = fe_read_movie_head(data, size, &n);
    if (head != FE_MOVIE_OK) {
        std::free(data);
        fe_show_toast(head == FE_MOVIE_TRUNCATED ? "Movie file is truncated" : "Movie file is not valid");
        return false;
    }
    char reason[200] = "";
    size_t payload_size = 0;
    const uint8_t* payload =
        fe_parse_state_container(data + FE_MOVIE_HEAD, n, nullptr, &payload_size, reason, sizeof reason);
    bool ok = payload && g_fe.desc.load_state && g_fe.desc.load_state(payload, payload_size, reason, sizeof reason);
    if (payload && !g_fe.desc.load_state) std::snprintf(reason, sizeof reason, "the game cannot load states");
    if (!ok) {
        std::free(data);
        // As after a failed slot load: the game is unchanged, but its rewind
        // baseline may not be.
        if (payload && g_fe.desc.rewind_capture) fe_reset_rewind();
        fe_show_message("Cannot play movie", "%s", reason);
        return false;
    }
    if (g_fe.desc.rewind_capture) fe_reset_rewind();
    movie_state& m = g_fe.movie;
    m.playback = data;
    m.playback_size = size;
    m.playback_offset = n + FE_MOVIE_HEAD;
    g_fe.running = 1;
    fe_release_inputs();
    fe_flush_audio();
    fe_refresh_picture();  // the movie's first moment, before its first frame runs
    std::snprintf(m.movie_status, sizeof m.movie_status, "PLAY %s", name);
    return true;
}
