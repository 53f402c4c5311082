// A fixture base that gives every test the engine's settings and filter parameters as they
// were before it: whatever a test sets, also when one of its assertions fails, is undone in
// TearDown, so no test depends on the order the tests run in.
#pragma once

#include <gtest/gtest.h>

#include "engine/engine_state.h"
#include "engine/filters.h"

class EngineGlobalsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_settings = saved_settings_;
    g_filter_params = saved_filter_params_;
  }

 private:
  const EngineSettings saved_settings_ = g_settings;
  const FilterParams saved_filter_params_ = g_filter_params;
};
