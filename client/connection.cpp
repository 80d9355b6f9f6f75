#include "client/connection.h"

#include "client/engine_program.h"
#include "engine/base/error.h"
#include "engine/base/leakcheck.h"

namespace pm::client {

Connection& Connection::process() {
    static Connection shared;
    return shared;
}

int Connection::start() {
    if (stand_in_) return 0;
    if (leakcheck_init() != 0) return error("leakcheck_init()");
    auto program = engine_program();
    if (!program || start_engine(*program) != 0) return error("引擎启动失败");
    // A client from an earlier start is kept, so starting again launches the program but does not
    // connect anew.
    if (client_) return 0;
    client_ = EngineClient::connect();
    if (!client_) return -1;  // connect said why
    client_->set_ready_wait(0);
    return 0;
}

json::Ref Connection::ask(const Request& request) {
    // The exchange may run on the runner's thread: it gets its own copy.
    StandIn stand_in = stand_in_;
    if (!stand_in && !client_) return error_null("no engine started"), json::Ref();
    // The exchange writes here by reference, so a runner must have finished it before it returns.
    json::Ref answer;
    auto exchange = [&] {
        answer =
            stand_in ? stand_in(request) : client_->request(request.body.get(), request.answered);
    };
    if (runner_)
        runner_(exchange);
    else
        exchange();
    return answer;
}

}  // namespace pm::client
