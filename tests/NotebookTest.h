#pragma once
// The fixture of every suite that runs the driver: a fresh simulated notebook, and at the end
// the driver unloaded with nothing it created left alive and no EC transactions overlapped.
#include "Marvane.h"
#include "keyboard/VeVovoRORovirizuDevice.h"
#include "sim/machine/Notebook.h"

#include <host/Log.h>
#include <host/Objects.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

class NotebookTest : public ::testing::Test {
protected:
    sim::Notebook notebook;

    void TearDown() override
    {
        notebook.unload();
        EXPECT_EQ(notebook.objectsAlive(), 0) << host::describeLiveObjects();
        EXPECT_TRUE(notebook.ec.faults().empty()) << notebook.ec.faults().front();
    }

    // Loads the driver and forgets what start logged and evaluated.
    Marvane &loadQuietly()
    {
        notebook.load();
        Marvane *driver = notebook.driver();
        EXPECT_NE(driver, nullptr);
        host::clearLog();
        notebook.trace.clear();
        return *driver;
    }

    static std::vector<std::string> log() { return host::logLines(); }
};
