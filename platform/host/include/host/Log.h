#pragma once
// The kernel log as tests and the simulator read it: complete lines, without their line feed.
// A line written in pieces becomes one line when its line feed arrives.
#include <functional>
#include <string>
#include <vector>

namespace host {

std::vector<std::string> logLines();
// Returns the lines logged so far and forgets them.
std::vector<std::string> takeLog();
void clearLog();
// Called with each complete line as it arrives (the simulator's transcript); empty to stop.
void setLogObserver(std::function<void(const std::string &)> observer);
// Whether logLines() keeps the lines (it does until told otherwise); the observer hears each
// line either way.
void keepLogLines(bool keep);

} // namespace host
