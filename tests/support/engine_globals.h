// Fixture bases that give every test the engine's globals as they were before it: whatever a
// test sets, also when one of its assertions fails, is undone in TearDown, so no test depends
// on the order the tests run in.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine_state.h"
#include "engine/filters.h"
#include "engine/hash_table.h"

// The settings and the filter parameters.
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

// For tests that plant a window of their own in g_window, a hash table of their own in
// g_hash_table and repeat distances of their own: those too. A test's own window and table
// are its own to free.
class PlantedWindowTest : public EngineGlobalsTest {
 protected:
  PlantedWindowTest() { memcpy(saved_reps_, g_models.rep_distances, sizeof saved_reps_); }
  void TearDown() override {
    g_window = saved_window_;
    g_hash_table = saved_hash_table_;
    memcpy(g_models.rep_distances, saved_reps_, sizeof saved_reps_);
    EngineGlobalsTest::TearDown();
  }

 private:
  const LzWindow saved_window_ = g_window;
  const HashTable saved_hash_table_ = g_hash_table;
  uint32_t saved_reps_[NUM_REP_DISTANCES];
};
