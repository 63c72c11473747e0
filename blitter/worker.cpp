// The worker thread. The main thread hands a list over by setting
// `pending` under the mutex; the worker draws it from the list snapshot
// and clears `pending`. The main thread waits for that only before it
// needs video RAM or the snapshot again: at the next execute, the screen
// copy, a state save or load and the rewind snapshots.
#include "blitter/worker.h"

#include <cstdlib>
#include <system_error>

#include "blitter/ep1c12.h"

bool blit_thread_wanted(const char* value) { return !(value && value[0] == '0'); }

void blit_worker_start(ep1c12_blitter* b) {
    blit_worker_stop(b);
    b->worker = std::make_unique<blit_worker>();
    blit_worker* w = b->worker.get();
    w->blitter = b;
    w->threaded = blit_thread_wanted(std::getenv("CV1K_BLIT_THREAD")) ? 1 : 0;
    if (!w->threaded)
        return;
    try {
        w->thread = std::thread(blit_worker_loop, w);
    } catch (const std::system_error&) {
        blit_fatal("could not start the worker thread");
    }
}

void blit_worker_stop(ep1c12_blitter* b) {
    blit_worker* w = b->worker.get();
    if (!w)
        return;
    if (w->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            w->stop = 1;
        }
        w->cond.notify_all();
        w->thread.join();
    }
    b->worker.reset();
}

void blit_worker_hand_over(ep1c12_blitter* b) {
    blit_worker* w = b->worker.get();
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->pending = 1;
    }
    w->cond.notify_all();
}

void blit_wait_idle(ep1c12_blitter* b) {
    if (!b->outstanding)
        return;
    blit_worker* w = b->worker.get();
    if (w && w->threaded) {
        std::unique_lock<std::mutex> lock(w->mutex);
        w->cond.wait(lock, [w] { return w->pending == 0; });
    }
    // Inline, the list was drawn before the execute returned.
    b->outstanding = 0;
}

void blit_worker_loop(blit_worker* w) {
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        w->cond.wait(lock, [w] { return w->pending || w->stop; });
        if (w->stop)
            return;  // a list still pending is dropped
        lock.unlock();
        blit_run_list(w->blitter);
        lock.lock();
        w->pending = 0;
        w->cond.notify_all();
    }
}
