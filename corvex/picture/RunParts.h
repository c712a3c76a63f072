#pragma once

#include <functional>
#include <system_error>
#include <thread>
#include <vector>

// Runs part(0 .. parts - 1), each on a thread of its own while threads can be had; the
// parts no thread took are run on this one. Returns once every part has run.
inline void RunParts(int parts, const std::function<void(int)> &part)
{
    int started = 1;
    {
        std::vector<std::jthread> helpers;
        try {
            for (; started < parts; ++started)
                helpers.emplace_back(part, started);
        } catch (const std::system_error &) {
            // No more threads: this one runs the parts nobody took.
        }
        part(0);
    }
    for (int index = started; index < parts; ++index)
        part(index);
}
