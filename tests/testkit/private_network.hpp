// Gives the test process a network namespace of its own with loopback up, so
// that the service it starts can take port 9098 without colliding with
// another test or a service already running on the machine.
#pragma once

namespace silk::testing {

// True when the process now has its own network; false when it may not
// (not root): the caller then shares the machine's network.
bool enter_private_network();

// Whether something already listens on 127.0.0.1:port (by connecting to it).
bool port_in_use(int port);

// Whether a socket of this network listens on `port`, on any address, read
// from /proc without connecting: the listener sees no connection.
bool port_listening(int port);

}  // namespace silk::testing
