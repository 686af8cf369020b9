/*
 * Keeps one queue and at most one thread for the whole process. post queues a task under the mutex
 * and starts a thread only when running is false. That thread takes tasks until it finds the queue
 * empty, then clears running and wakes idle waiters. The ended thread is joined outside the lock,
 * by the next post, by waitUntilIdle or by the destructor.
 */
#include "DeferredTasks.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace halvex::platform
{
namespace
{
    class Worker
    {
    public:
        // At unload or exit: the tasks left are bounded, so this wait is too.
        ~Worker()
        {
            std::unique_lock<std::mutex> lock (mutex);
            // Blocks until every queued task, including ones posted while waiting, has run.
            idle.wait (lock, [this] { return ! running; });
            lock.unlock();
            joinFinishedThread();
        }

        void post (std::function<void()> task)
        {
            std::thread finished;

            {
                const std::lock_guard<std::mutex> lock (mutex);
                tasks.push_back (std::move (task));

                // The running thread checks the queue under this mutex before clearing running, so
                // it will still take this task.
                if (running)
                    return;

                // The last thread has left its loop (running is false) and only returns now.
                finished = std::move (thread);
                running = true;
                thread = std::thread ([this] { runTasks(); });
            }

            // The old thread is joined only after the lock is released, so the mutex is never held
            // while waiting for it.
            if (finished.joinable())
                finished.join();
        }

        bool waitUntilIdle (std::chrono::milliseconds limit)
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (! idle.wait_for (lock, limit, [this] { return ! running; }))
                return false;

            lock.unlock();
            // A post after the unlock may have started a new thread; joinFinishedThread checks
            // running again before taking the thread.
            joinFinishedThread();
            return true;
        }

    private:
        void runTasks()
        {
            for (;;)
            {
                std::function<void()> task;

                {
                    const std::lock_guard<std::mutex> lock (mutex);

                    if (tasks.empty())
                    {
                        running = false;
                        idle.notify_all();
                        return;
                    }

                    task = std::move (tasks.front());
                    tasks.pop_front();
                }

                // An exception leaving a thread ends the program; a task that throws is dropped.
                try
                {
                    task();
                }
                catch (...)
                {
                }
            }
        }

        void joinFinishedThread()
        {
            std::thread finished;

            {
                const std::lock_guard<std::mutex> lock (mutex);

                // A thread that is still running keeps its handle, to be joined later.
                if (running)
                    return;

                finished = std::move (thread);
            }

            if (finished.joinable())
                finished.join();
        }

        std::mutex mutex;
        std::condition_variable idle;
        std::deque<std::function<void()>> tasks;
        std::thread thread;
        bool running = false;
    };

    Worker& worker()
    {
        // Built on the first post and destroyed when the process exits or the code is unloaded;
        // its destructor drains the queue.
        static Worker instance;
        return instance;
    }
}

void DeferredTasks::post (std::function<void()> task)
{
    worker().post (std::move (task));
}

bool DeferredTasks::waitUntilIdle (std::chrono::milliseconds limit)
{
    return worker().waitUntilIdle (limit);
}
}
