#include "operator/tavix/setup_wiring.h"

#include <array>

#include "operator/setup/axis_setup_page.h"
#include "operator/setup/record_files.h"
#include "operator/tavix/camera_wiring.h"

namespace tavix::app {

void install_setup_startup(shell::MainWindowServices& services) {
  install_camera_setup();
  services.load_carts = [] {
    std::array<Cartdata, kCartCount> carts{};
    setup::load_carts_at_startup(carts);
  };
}

void install_setup_menu(shell::MenuServices& services, shell::CommandMap&) {
  services.show_axis_setup = [](int n) { setup::show_axis_setup(n); };
  install_camera_menu(services);
}

}  // namespace tavix::app
