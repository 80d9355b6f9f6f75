#include "desktop/engine_link.h"

#include <utility>

int startEngineLink() {
    return pm::client::Connection::process().start();
}

pm::json::Ref engineRequest(const pm::client::Request& request) {
    return pm::client::Connection::process().ask(request);
}

void setRequestRunner(t_requestRunner runner) {
    pm::client::Connection::process().set_runner(std::move(runner));
}

void setEngineStandIn(t_engineStandIn standIn) {
    pm::client::Connection::process().set_stand_in(std::move(standIn));
}
