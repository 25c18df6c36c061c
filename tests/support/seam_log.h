// The log of the application core's test seams: the event engine's stand-in,
// the recording shell and the recording module note each call here by its
// routine's name, in order, so that tests can see the road taken.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillrun {

// The calls noted so far, in order.
std::vector<std::string>& SeamCalls();
void RecordSeamCall(std::string_view name);

// What a test watches: called with each name as it is noted.
struct SeamWatchScript {
    std::function<void(std::string_view)> onCall;
};
SeamWatchScript& SeamWatch();

} // namespace quillrun
