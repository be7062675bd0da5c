#pragma once

#include "HelperThread.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

namespace dravik {

// Runs work(i, scratch) for every i below count on up to `threads` threads, the calling thread one of them, each
// index once; scratch is a Scratch of the thread's own, kept from index to index (a read buffer that grows only
// for the largest file). The first exception that work throws stops every thread from taking further indices and
// is rethrown here once all have ended. Where no further thread can be started, the calling thread does it all.
template <typename Scratch, typename Work>
void forEachIndexOnThreads(std::size_t count, unsigned threads, const Work& work)
{
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    const auto run = [&] {
        try {
            Scratch scratch{};
            for (std::size_t i; (i = next.fetch_add(1)) < count;)
                work(i, scratch);
        } catch (...) {
            if (!failed.exchange(true))
                failure = std::current_exception();
            next = count;
        }
    };
    std::vector<HelperThread> helpers;
    const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), count);
    helpers.reserve(wanted);
    for (std::size_t t = 1; t < wanted; ++t) {
        if (!helpers.emplace_back(run).started())
            break;
    }
    run();
    for (HelperThread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace dravik
