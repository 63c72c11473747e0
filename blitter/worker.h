// The blitter's worker thread: it draws each handed-over list from the
// list snapshot while the CPU runs on. One mutex and one condition
// variable serve both directions of the hand-over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct ep1c12_blitter;

struct blit_worker {
    std::mutex mutex;
    std::condition_variable cond;
    std::thread thread;         // not joinable when lists run inline
    uint8_t pending = 0;        // under mutex: a list is handed over and not yet drawn
    uint8_t stop = 0;           // under mutex: the thread must end
    ep1c12_blitter* blitter = nullptr;
    uint8_t threaded = 1;       // 1 when a worker thread draws the lists
};

// ---- lifecycle (main thread) ----
// True unless CV1K_BLIT_THREAD's value (null when unset) begins with "0".
bool blit_thread_wanted(const char* value);
// A fresh worker record; starts the thread unless CV1K_BLIT_THREAD says
// lists run inline.
void blit_worker_start(ep1c12_blitter* blitter);
// Ends and joins the thread (a list still pending is dropped, one being
// drawn is finished first) and releases the worker record. Nothing happens
// when there is none.
void blit_worker_stop(ep1c12_blitter* blitter);

// ---- hand-over (main thread) ----
void blit_worker_hand_over(ep1c12_blitter* blitter);
// Waits until the list of the last execute is drawn.
void blit_wait_idle(ep1c12_blitter* blitter);

// ---- the thread body ----
void blit_worker_loop(blit_worker* worker);
