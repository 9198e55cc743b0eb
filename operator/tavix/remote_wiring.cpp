#include "operator/tavix/remote_wiring.h"

#include "operator/remote/api_commands.h"
#include "operator/remote/api_server.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"

namespace tavix::app {

void install_remote(shell::MainWindowServices& services) {
  remote::reset_api_commands();
  remote::ApiServer& server = remote::api_server();
  server.execute = [](remote::stApiPacket& p) { remote::api_execute_packet(p); };
  services.start_api_server = [](int transport, int port) {
    return remote::api_server().start(transport, port, storage::main_settings().ApiAddress);
  };
  // One waiting packet a poll tick.
  shell::poll_services().api_step = [] { (void)remote::api_server().process_next(); };
}

void uninstall_remote() {
  remote::reset_api_server();
  remote::reset_api_commands();
  shell::poll_services().api_step = nullptr;
}

}  // namespace tavix::app
