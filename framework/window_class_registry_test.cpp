/*
 * Works on a local table and records each registration call by name. It checks that duplicates are
 * rejected, that nothing is called before Initialize, that a repeated Initialize calls nothing
 * again, and that a late class is registered at once. It also checks that Terminate leaves the
 * table empty and uninitialised.
 */
#include "framework/window_class_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Registration functions take no context, so they record through this global. It is reset to null
// afterwards.
std::vector<std::string>* g_calls = nullptr;
void RegisterA(void*) { g_calls->push_back("A"); }
void RegisterB(void*) { g_calls->push_back("B"); }

TEST(WindowClassRegistryTest, RegistersOnceAndAtOnceAfterInitialization) {
  std::vector<std::string> calls;
  g_calls = &calls;
  SWindowClassRegistry registry;
  EXPECT_TRUE(registry.Register("Orva-A", &RegisterA));
  EXPECT_FALSE(registry.Register("Orva-A", &RegisterB));  // name already present
  EXPECT_TRUE(calls.empty());                              // nothing before initialise
  registry.Initialize(nullptr);
  registry.Initialize(nullptr);  // a second initialise calls nothing again
  EXPECT_EQ(calls, std::vector<std::string>{"A"});
  EXPECT_TRUE(registry.Register("Orva-B", &RegisterB));  // late: registered at once
  EXPECT_EQ(calls, (std::vector<std::string>{"A", "B"}));
  registry.Terminate(nullptr);
  EXPECT_FALSE(registry.IsInitialized());
  EXPECT_EQ(registry.Count(), 0);
  g_calls = nullptr;
}

}  // namespace
