#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace dravik {

// A second thread for work that the calling thread can do as well: started where a thread can be started, and
// where none can (a process limit, no address space for its stack) not started at all, so that the caller does
// the work itself. Joined when it is destroyed. Whoever links this links the threads library.
class HelperThread {
public:
    template <typename Work>
    explicit HelperThread(Work&& work)
    {
        try {
            m_thread = std::thread(std::forward<Work>(work));
        } catch (const std::system_error&) {
        }
    }
    HelperThread(HelperThread&&) = default;
    HelperThread& operator=(HelperThread&&) = delete;
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    ~HelperThread() { join(); }

    // Whether the work runs on the second thread; when not, it has not run and never will.
    bool started() const { return m_thread.joinable(); }
    // Waits for the work to end (at once when it was never started).
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

} // namespace dravik
