#include "cull/models/bootstrap_state.h"

#include <gtest/gtest.h>

namespace lumvane::models {
namespace {

TEST(ModelsBootstrapStatus, AnswersReadyFinishedAndErrorInThisOrder) {
  set_models_bootstrap_ready(false);
  set_models_bootstrap_finished(true);
  set_model_bootstrap_last_error("digest mismatch");
  EXPECT_EQ(models_bootstrap_status().dump(), R"({"ready":false,"finished":true,"error":"digest mismatch"})");
  set_models_bootstrap_ready(true);
  set_model_bootstrap_last_error(std::nullopt);
  EXPECT_EQ(models_bootstrap_status().dump(), R"({"ready":true,"finished":true,"error":null})");
}

}  // namespace
}  // namespace lumvane::models
