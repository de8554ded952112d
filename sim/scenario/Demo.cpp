#include "sim/scenario/CommandLine.h"

namespace sim {

// A notebook's life in a screenful.
const char *const kDemoScenario = R"(# The demo: what the driver does on a notebook, from start to unload.
load
press brightness-up
press radio
press touchpad
sleep
wake
)";

} // namespace sim
