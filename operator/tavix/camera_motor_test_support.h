#pragma once
// The home's camera axis made a motor the controller accepts: encoder lines
// and amplifier limits set on board 1, port 1, in config.dbf (the settings
// of this process must point at the home's configs folder).

#include <gtest/gtest.h>

#include "operator/storage/dbf_config.h"
#include "operator/storage/settings_state.h"

namespace tavix::testing {

inline void give_camera_motor() {
  ASSERT_EQ(storage::config_dbf_io(storage::kSectionCameraAxis, storage::kConfigRead), 1);
  Camaxdat& cam = storage::settings_state().config.camera_axis;
  cam.encoder_lines = 1000.0f;
  cam.max_fps = 120.0f;
  cam.max_acceleration = 40.0f;
  cam.board = 1;
  cam.port = 1;
  cam.temp_limit = 240.0f;
  cam.current_limit = 240.0f;
  cam.trip_limit = 250;
  ASSERT_EQ(storage::config_dbf_io(storage::kSectionCameraAxis, storage::kConfigWrite), 1);
}

}  // namespace tavix::testing
