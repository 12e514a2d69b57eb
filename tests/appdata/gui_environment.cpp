// Every test of this program runs with the application object in place.
#include <gtest/gtest.h>

#include "platform/gui/application.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { EnsureGuiApplication(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
