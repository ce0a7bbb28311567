// The fixture of the install-folder and file tests: a fresh settings store (its own
// XDG_CONFIG_HOME), a private temporary folder, the reports the test caused, and a way
// to write the install folder the lookup reads.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "PLINT/src/Store.h"
#include "tests/native/support/PlintFiles.h"
#include "tests/support/ReportLines.h"

class PlintInstallTest : public ::testing::Test {
protected:
    PlintTempFolder config;
    PlintEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    PlintTempFolder files;

    ReportLines reports;

    void SetInstallPath(const std::string& value) {
        StoreKey* key = nullptr;
        ASSERT_TRUE(StoreCreate(StoreMachine, "SOFTWARE\\Tarnhollow\\Wavory", &key));
        ASSERT_TRUE(StoreSetString(key, "InstallPath", value.c_str()));
        StoreClose(key);
    }
};
