#include "operator/tavix/setup_wiring.h"

#include <array>

#include "operator/setup/record_files.h"

namespace tavix::app {

void install_setup_startup(shell::MainWindowServices& services) {
  services.load_carts = [] {
    std::array<Cartdata, kCartCount> carts{};
    setup::load_carts_at_startup(carts);
  };
}

void install_setup_menu(shell::MenuServices&, shell::CommandMap&) {}

}  // namespace tavix::app
