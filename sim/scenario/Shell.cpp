#include "sim/scenario/Shell.h"

#include "sim/scenario/Commands.h"
#include "sim/scenario/Runner.h"

#include <iostream>
#include <string>

namespace sim {

int runShell(Runner &runner, std::istream &in, std::ostream &out, std::ostream &err, bool interactive)
{
    bool mistakes = false;
    std::string text;
    for (int number = 1;; ++number) {
        if (interactive)
            out << "marvane> " << std::flush;
        if (!std::getline(in, text))
            break;
        try {
            if (std::optional<Step> step = parseStep(text, {"<stdin>", number}))
                runner.run(*step);
        } catch (const SourceError &error) {
            err << error.what() << "\n";
            mistakes = true;
        }
        out.flush();
    }
    if (interactive)
        out << "\n";
    int status = runner.finish();
    return mistakes ? kExitUsage : status;
}

} // namespace sim
