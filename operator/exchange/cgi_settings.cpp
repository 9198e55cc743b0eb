#include "operator/exchange/cgi_settings.h"

#include "common/blank.h"
#include "common/log.h"

namespace tavix::exchange {

void init_cgi_settings(CGIdata& cgi, const std::function<void()>& bind) {
  cgi.set_f32(CGIdata::kRotateMove, 0.0f);
  cgi.set_f32(CGIdata::kImportScale, 1.0f);
  cgi.set_i32(CGIdata::kReadGranularity, 1);
  cgi.set_i32(CGIdata::kMimicGranularity, 1);
  cgi.set_i32(CGIdata::kMasterAxes, 1);
  for (std::size_t i = 0; i < 6; ++i) cgi.set_i32(CGIdata::kAdditionalData + 4 * i, 0);
  cgi.set_i32(CGIdata::kBloopOutput, 0);
  cgi.set_i32(CGIdata::kWriteJobName, 1);
  cgi.set_i32(CGIdata::kWriteLensName, 1);
  cgi.set_i32(CGIdata::kExportAperture, 1);
  cgi.set_i32(CGIdata::kFocusDefinesTarget, 0);
  cgi.set_i32(CGIdata::kFbxEveryFrame, 1);
  cgi.set_i32(CGIdata::kFbxCameraCount, 0);
  // Reference points: none in use, their 32 axis values blank.
  for (std::size_t n = 0; n < 8; ++n) {
    cgi.set_i32(CGIdata::kRefInUse + 4 * n, 0);
    for (std::size_t v = 0; v < 32; ++v) cgi.set_f32(CGIdata::kRefValues + 4 * (33 * n + v), blank_float());
  }
  if (bind) {
    bind();
  } else {
    log_level(5, "Move exchange: the scene-exchange library binding is not part of this build\n");
  }
}

}  // namespace tavix::exchange
