// Linked into every test under the sanitizers. Qt's threads (a file dialog's file-info
// thread, a thread pool's workers, the D-Bus thread) are detached: QThread::wait() returns
// once run() is over, while the thread still has its thread-local destructors to run, and
// these drop the last reference to the thread's data. When that happens just as the
// process ends, the leak check finds the data held only by a thread it no longer scans,
// and reports it. This object is destroyed after Qt's own statics have stopped their
// threads and before the leak check, and lets the ending threads finish first.

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

long ThreadCount()
{
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error))
        ++count;
    return count;
}

struct ThreadsEndBeforeLeakCheck
{
    ThreadsEndBeforeLeakCheck() = default;
    ThreadsEndBeforeLeakCheck(const ThreadsEndBeforeLeakCheck &) = delete;
    ThreadsEndBeforeLeakCheck &operator=(const ThreadsEndBeforeLeakCheck &) = delete;
    ~ThreadsEndBeforeLeakCheck()
    {
        // A thread that ends is gone within milliseconds even on a loaded machine; one that
        // lives on (a library's idle pool) is not waited for longer than this.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (ThreadCount() > 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

const ThreadsEndBeforeLeakCheck threadsEndBeforeLeakCheck;

} // namespace
