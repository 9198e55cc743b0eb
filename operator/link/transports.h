#pragma once
// The four transports of the link and how each is opened.
//
// Runs on the operator program's window thread.

#include <memory>
#include <string>

#include "operator/link/transport.h"
#include "platform/devices/device_file.h"
#include "platform/devices/ftdi.h"
#include "platform/net/tcp.h"
#include "platform/ntx/ntx.h"
#include "platform/rtk/mailbox.h"

namespace tavix::link {

// Largest frame the mailbox writer sends.
inline constexpr int kMailboxFrameLimit = 8192;

// A device or pipe opened by name.
std::unique_ptr<LinkTransport> make_file_transport(devices::DeviceFile device);
// The controller box over two FT232 devices: `reader` also carries the
// box's reset line, `writer` takes the requests.
std::unique_ptr<LinkTransport> make_usb_transport(std::unique_ptr<devices::FtDevice> reader,
                                                  std::unique_ptr<devices::FtDevice> writer);
// A TCP client socket; `remote_box` closes with the remote box's quit frame.
std::unique_ptr<LinkTransport> make_tcp_transport(net::TcpStream stream, bool remote_box);
// The request and reply mailboxes of a controller process.
std::unique_ptr<LinkTransport> make_rtx_transport(std::unique_ptr<rtk::DataMailbox> rootwrite,
                                                  std::unique_ptr<rtk::DataMailbox> rootread);

// Sends a frame to a mailbox in pieces of at most 128 bytes; 0 when every
// piece was accepted. Frames over 8192 bytes are refused with a log line.
int HostWritePacket(rtk::DataMailbox& mbx, const std::uint8_t* bytes, std::size_t count, int timeout_ms);

// Opens the two FT232 devices of the controller box (the first listed reads
// and resets, the second writes), with read and write time-outs of
// timeout_secs. Null after showing why.
std::unique_ptr<LinkTransport> ftdi_open(devices::FtBus& bus, int timeout_secs);

// Connects the TCP link to host:port (logging each step); null on failure.
std::unique_ptr<LinkTransport> tcp_connect(int port, const std::string& host, bool remote_box);

}  // namespace tavix::link
