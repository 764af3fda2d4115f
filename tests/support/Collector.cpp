/*
 * Starts a Python HTTP server as a child process, learns its port from the first line it prints,
 * and then steers it with JSON over HTTP. start wires two pipes, spawns, reads the port and asks
 * for a health answer before it hands the object out. The later requests go through control, which
 * turns a transport failure or any status but 200 into no value; the bool methods pass that on as
 * false, and received as an empty list. The destructor closes the child's stdin, signals the child
 * and reaps it.
 */
#include "support/Collector.hpp"

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/foundation/JSONSerialization.hpp"

extern char** environ;

namespace ovtest {

namespace {

using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::Value;

// Fields go out even when they hold their defaults, so the server gets a complete answer object
// each time.
Value answerValue(const Collector::Answer& answer) {
    Dictionary headers;
    for (const auto& [name, value] : answer.headers) headers[name] = Value(value);
    return Value(Dictionary{{"status", Value(answer.status)},
                            {"headers", Value(std::move(headers))},
                            {"body", Value(answer.body)},
                            {"delay", Value(answer.delay)},
                            {"drop", Value(answer.drop)},
                            {"trickle", Value(answer.trickle)}});
}

std::string json(const Value& value) { return JSONSerialization::string(value).valueOr("{}"); }

/// Reads the first line the child writes, waiting at most `timeout`.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Slices of 100 ms bring the loop back to its deadline check; an interrupted poll simply
        // tries again.
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        // Reading one byte at a time leaves no text past the newline to keep. If the output ends
        // before a newline, as when the child dies early, the result is none even though part of a
        // line may have come.
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<Collector> Collector::start(const Options& options, std::string* failure) {
    auto fail = [&](std::string why) -> std::unique_ptr<Collector> {
        if (failure) *failure = std::move(why);
        return nullptr;
    };
    int in[2], out[2];
    if (::pipe(in) != 0) return fail("pipe failed");
    if (::pipe(out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return fail("pipe failed");
    }
    std::vector<std::string> args = {"python3", OV_COLLECTOR_SCRIPT, "--port", "0", "--watch-stdin"};
    if (options.certificatePath && options.keyPath) {
        args.insert(args.end(), {"--cert", *options.certificatePath, "--key", *options.keyPath});
    }
    if (options.signingKey) args.insert(args.end(), {"--signing-key", *options.signingKey});
    std::vector<char*> argv;
    // The pointers are taken after the last insert into args, since a growing vector may move its
    // strings.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child drops the pipe ends that belong to this process. If it kept the write end of its
    // own stdin, it could not see that input end when this process closes its side.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return fail("cannot run python3");
    }

    // From here the object owns the pid and the stdin pipe, so each failure return below also
    // stops and reaps the child through the destructor.
    std::unique_ptr<Collector> collector(new Collector);
    collector->pid_ = pid;
    collector->stdinPipe_ = in[1];
    collector->https_ = options.certificatePath.has_value();
    // The served certificate doubles as the client's trust root, which lets a self-signed one pass
    // verification. This and https_ must be set before the first control call, which picks its
    // client by them.
    collector->caFile_ = options.certificatePath;
    auto line = readLine(out[0], std::chrono::seconds(10));
    ::close(out[0]);
    if (!line || line->empty()) return fail("the collector printed no port");
    // atoi gives 0 for text that starts with no number, so a line such as "Traceback" is refused
    // below and quoted in the failure.
    collector->port_ = std::atoi(line->c_str());
    if (collector->port_ <= 0) return fail("the collector printed \"" + *line + "\"");
    if (!collector->control("GET", "/__health", "")) return fail("the collector does not answer");
    return collector;
}

Collector::~Collector() {
    if (stdinPipe_ >= 0) ::close(stdinPipe_);
    // The child may handle SIGTERM in its own time and the wait has no limit, so destruction lasts
    // as long as the child's shutdown.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string Collector::baseURL() const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

platform::foundation::URL Collector::url(const std::string& path) const {
    // The path must begin with a slash: with port 8080, a path of "x" would run into the port as
    // "8080x".
    return *platform::foundation::URL::fromString(baseURL() + path);
}

std::optional<std::string> Collector::control(const std::string& method, const std::string& path, const std::string& body) {
    // A generic lambda, because the plain and the TLS client are separate types that share these
    // calls. Any method other than "GET" is sent as a POST, and the body is used for a POST alone.
    auto run = [&](auto& client) -> std::optional<std::string> {
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        auto result = method == "GET" ? client.Get(path) : client.Post(path, body, "application/json");
        if (!result || result->status != 200) return std::nullopt;
        return result->body;
    };
    if (https_) {
        httplib::SSLClient client("127.0.0.1", port_);
        client.set_ca_cert_path(caFile_->c_str());
        client.enable_server_certificate_verification(true);
        return run(client);
    }
    httplib::Client client("127.0.0.1", port_);
    return run(client);
}

bool Collector::script(const std::string& path, const std::vector<Answer>& answers) {
    platform::foundation::Array list;
    for (const auto& a : answers) list.push_back(answerValue(a));
    return control("POST", "/__control", json(Value(Dictionary{{"path", Value(path)}, {"responses", Value(std::move(list))}})))
        .has_value();
}

bool Collector::setDefault(const std::string& path, const Answer& answer) {
    return control("POST", "/__control", json(Value(Dictionary{{"path", Value(path)}, {"default", answerValue(answer)}})))
        .has_value();
}

bool Collector::setBodyLimit(const std::string& path, std::optional<std::size_t> bytes) {
    // A limit of 0 is still a limit: it is sent as the number 0, while none is sent as an empty
    // Value under the same key.
    Value limit = bytes ? Value(static_cast<std::int64_t>(*bytes)) : Value();
    return control("POST", "/__control", json(Value(Dictionary{{"path", Value(path)}, {"body_limit", limit}}))).has_value();
}

bool Collector::setSigningKey(const std::optional<std::string>& compoundKey) {
    Value key = compoundKey ? Value(*compoundKey) : Value();
    return control("POST", "/__config", json(Value(Dictionary{{"signing_key", key}}))).has_value();
}

bool Collector::reset() { return control("POST", "/__reset", "{}").has_value(); }

std::vector<Value> Collector::received() {
    auto body = control("GET", "/__received", "");
    if (!body) return {};
    // A long run's record list outgrows the library's own input limit; this text is our collector's.
    platform::foundation::JSONReadOptions options;
    options.maxBytes = body->size();
    auto parsed = JSONSerialization::jsonObject(*body, options);
    // No answer, unreadable JSON and a non-array all look like an empty record here, so an empty
    // result alone does not prove that no request came.
    if (!parsed || !parsed->isArray()) return {};
    return *parsed->asArray();
}

bool Collector::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each round fetches and parses the whole record, and a failed fetch counts as zero requests,
    // so polling goes on. The count is checked before the clock: a count already reached gives
    // true even with a zero timeout, and a slow fetch can run past the deadline.
    while (received().size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace ovtest
