// The run command on a machine without a display: the planner on a VNC server that only
// the loopback address reaches and that asks for a password, seen on the wire as a viewer
// sees it; and the run ends everything it started, however it ends.
#include "TestFiles.h"

// Single DES is no longer in OpenSSL's default provider; the old interface needs none.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Starts the run command as a child process in a scratch home and checks it from outside, through
// the kernel's tables, a small VNC client and the files it leaves. A test takes a port, builds a
// RunCommand on it, waits until the port listens, then looks at the screen server, the planner and
// the office before it ends the run and checks that nothing stays. The pieces share one key: the
// pipe setting in each child's environment, by which the run's processes are found even when they
// have left its process group. Timed waits poll a condition, since the processes start and end on
// their own schedule. Objects must be made in the order scratch folder, port, run, so that the run
// is torn down before its folder.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Asks before it looks at the clock, so a condition that already holds succeeds even with a limit
// of zero. The last question can come up to one pause after the limit, and a slow condition adds
// its own time. The steady clock keeps a change of the system time from stretching or cutting the
// wait.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Reads until the end of the stream without asking for the size first, which the files under /proc
// report as 0. A file that is missing, unreadable or gone meanwhile gives an empty string, so a
// caller that must tell these from an empty file has to check separately.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- Who listens on a TCP port: the kernel's socket tables, IPv4 and IPv6 ----------------

struct Listener {
    // The address in its usual text form, for the messages of failed checks.
    std::string address;
    bool loopback;
};

// Goes through both tables, since a server may listen on one address family alone, and a check of
// just one would miss an open IPv6 socket. A server that listens on both gives two entries. An
// empty result means that no socket listens on the port; one that is bound but not listening does
// not count.
std::vector<Listener> ListenersOn(std::uint16_t port) {
    std::vector<Listener> found;
    for (const bool v6 : {false, true}) {
        std::ifstream table(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
        std::string line;
        std::getline(table, line); // the header
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.find(':');
            // State 0A is a listening socket; connections on the same port have other states and
            // are passed over. The port is hexadecimal and already in reading order: 5901 stands
            // as 170D. The colon is tested before the text after it is parsed.
            if (state != "0A" || colon == std::string::npos ||
                std::stoul(local.substr(colon + 1), nullptr, 16) != port)
                continue;
            // The kernel prints each 32-bit word of the address as the number it holds in memory.
            std::array<std::uint32_t, 4> words{};
            for (std::size_t i = 0; i < (v6 ? 4u : 1u); ++i)
                words[i] = static_cast<std::uint32_t>(std::stoul(local.substr(8 * i, 8), nullptr, 16));
            char text[INET6_ADDRSTRLEN] = {};
            Listener listener;
            if (v6) {
                in6_addr address{};
                std::memcpy(&address, words.data(), sizeof address);
                ::inet_ntop(AF_INET6, &address, text, sizeof text);
                listener.loopback = IN6_IS_ADDR_LOOPBACK(&address) ||
                                    (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
            } else {
                in_addr address{};
                std::memcpy(&address, words.data(), sizeof address);
                ::inet_ntop(AF_INET, &address, text, sizeof text);
                // ntohl puts the first byte of the address on top, so the shift leaves 127 for
                // each address of the loopback range and 0 for the wildcard 0.0.0.0.
                listener.loopback = (ntohl(address.s_addr) >> 24) == 127;
            }
            listener.address = text;
            found.push_back(listener);
        }
    }
    return found;
}

// Port and address are stored in network byte order. Port 0 is allowed and makes bind choose a
// free port.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A port that nothing uses on either loopback address, and that no other test on this
// machine has taken: tests run in parallel, and a port is only bound when the run's
// server starts. A test takes a port by binding an abstract socket named after it, which
// it holds until it ends.
std::uint16_t FreePort() {
    // The claims stay open here for the life of the process, so a second call in the same test
    // cannot get the first call's port either.
    static std::vector<int> taken;
    for (;;) {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        // The kernel picks the port at bind, and getsockname then writes the number it chose into
        // the same structure. The probe is closed again, since the server of the run has to bind
        // that port itself.
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(probe);
        const std::uint16_t port = ntohs(address.sin_port);
        const int probe6 = ::socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 address6{};
        address6.sin6_family = AF_INET6;
        address6.sin6_addr = in6addr_loopback;
        address6.sin6_port = htons(port);
        // The kernel's choice was made for IPv4 alone, so the same number is tried on ::1 as well.
        const bool free6 = ::bind(probe6, reinterpret_cast<sockaddr*>(&address6), sizeof address6) == 0;
        ::close(probe6);
        if (!free6 || !ListenersOn(port).empty())
            continue;
        // Close-on-exec keeps the run's processes from inheriting the claim, which would otherwise
        // outlive the test in any of them that stayed.
        const int claim = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        // The text starts at the second byte: a leading zero byte is what puts the name in Linux's
        // abstract namespace, where no file is made and the name vanishes with its last socket.
        const int nameLength =
            std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "kavlo-test-port-%u", port);
        // The length counts exactly the zero byte and the text, because each byte within it
        // belongs to an abstract name, trailing zeros too. When another test holds the name, bind
        // fails, and the loop starts again with a new port.
        if (::bind(claim, reinterpret_cast<sockaddr*>(&name),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + nameLength)) == 0) {
            taken.push_back(claim);
            return port;
        }
        ::close(claim);
    }
}

// --- A VNC viewer's side of the RFB handshake ------------------------------------------

constexpr std::uint8_t kSecurityNone = 1;
// These are the type numbers the protocol itself uses: the server lists the ones it offers, and
// the viewer sends back the one it picks.
constexpr std::uint8_t kSecurityVncAuth = 2;

// The calls have to follow the protocol: Greet, then Authenticate, then Initialise, each once per
// connection, since each reads just the bytes that come next in the stream. A server that closes,
// stalls or refuses leads to a runtime_error, while a rejected password is an ordinary false. The
// socket belongs to the object, so copying is forbidden.
class RfbConnection {
public:
    explicit RfbConnection(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // The limit holds for each single receive, so a server that accepts and then says nothing
        // fails the test after ten seconds instead of hanging it.
        const timeval limit{10, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address = Loopback(port);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the VNC server");
    }
    ~RfbConnection() { ::close(socket_); }
    RfbConnection(const RfbConnection&) = delete;
    RfbConnection& operator=(const RfbConnection&) = delete;

    // The server's version, answered with 3.8; then the security types it offers.
    std::string version;
    // The server speaks first, with a version line of exactly 12 bytes, newline included. In
    // version 3.8 a one-byte count and that many type bytes follow; a count of 0 is a refusal, and
    // a length and a text with the reason come instead of a list.
    std::vector<std::uint8_t> Greet() {
        version = Text(12);
        Send(std::string("RFB 003.008\n"));
        const auto count = Bytes(1)[0];
        if (count == 0)
            throw std::runtime_error("the server refused: " + Reason());
        return Bytes(count);
    }

    // VNC authentication: the challenge encrypted with DES under the password, whose
    // first 8 characters make the key with each byte's bits in reverse order. True when
    // the server accepts.
    bool Authenticate(const std::string& password) {
        Send(std::vector<std::uint8_t>{kSecurityVncAuth});
        // The server sends 16 random bytes, which are two DES blocks.
        auto challenge = Bytes(16);
        // Starts as zeros, so a password shorter than 8 characters is padded with zero bytes;
        // characters after the eighth have no effect.
        DES_cblock key{};
        for (std::size_t i = 0; i < 8 && i < password.size(); ++i) {
            std::uint8_t byte = static_cast<std::uint8_t>(password[i]), mirrored = 0;
            // Bit 0 goes to bit 7, bit 1 to bit 6, and so on: "K" is 4B, or 01001011, and becomes
            // 11010010, or D2. The top bit, 0 in ASCII, lands in the lowest place, which DES
            // ignores as parity, so no part of an ASCII password is lost.
            for (int bit = 0; bit < 8; ++bit)
                mirrored |= ((byte >> bit) & 1) << (7 - bit);
            key[i] = mirrored;
        }
        DES_key_schedule schedule;
        // The unchecked variant is needed because key bytes made from a password seldom have the
        // parity that the checking one demands.
        DES_set_key_unchecked(&key, &schedule);
        std::vector<std::uint8_t> response(16);
        // The two blocks are encrypted independently under the same key, without chaining, as the
        // server does for its comparison.
        for (std::size_t block = 0; block < 16; block += 8)
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(&challenge[block]),
                            reinterpret_cast<DES_cblock*>(&response[block]), &schedule, DES_ENCRYPT);
        Send(response);
        // A result word of 0 is success. After a failure the reason that version 3.8 sends is left
        // unread, so the connection is of no further use and a new attempt needs a new object.
        return U32() == 0;
    }

    // After authentication: the framebuffer's width and height.
    std::pair<std::uint32_t, std::uint32_t> Initialise() {
        // A nonzero flag asks the server to leave other viewers connected.
        Send(std::vector<std::uint8_t>{1}); // shared
        // The fixed part of the answer: two bytes each for width and height, 16 for the pixel
        // format, which is skipped, and four for the length of the desktop's name. A width of 1280
        // comes as 05 00, and 5 * 256 + 0 gives it back.
        const auto init = Bytes(24);
        const std::uint32_t width = (init[0] << 8) | init[1], height = (init[2] << 8) | init[3];
        const std::uint32_t nameLength = (init[20] << 24) | (init[21] << 16) | (init[22] << 8) | init[23];
        // The name is read and dropped, which leaves the stream at the start of the next message.
        Bytes(nameLength);
        return {width, height};
    }

private:
    void Send(const std::string& text) { Send(std::vector<std::uint8_t>(text.begin(), text.end())); }
    void Send(const std::vector<std::uint8_t>& bytes) {
        // MSG_NOSIGNAL turns a closed connection into an error return; without it SIGPIPE would
        // end the whole test program. The messages are a few bytes long, so a partial send counts
        // as a failure and is not resumed.
        if (::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("the VNC server closed the connection");
    }
    // TCP keeps no message borders, so a receive may bring less than was asked for, and the loop
    // gathers the rest. A return of 0 means the server closed, a negative one an error or the
    // timeout; both throw. A count of 0 gives an empty result without touching the socket.
    std::vector<std::uint8_t> Bytes(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::size_t done = 0; done < count;) {
            const ssize_t got = ::recv(socket_, bytes.data() + done, count - done, 0);
            if (got <= 0)
                throw std::runtime_error("the VNC server sent too little");
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    }
    std::string Text(std::size_t count) {
        const auto bytes = Bytes(count);
        return {bytes.begin(), bytes.end()};
    }
    // Numbers travel with the highest byte first.
    std::uint32_t U32() {
        const auto b = Bytes(4);
        return (std::uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    }
    std::string Reason() { return Text(U32()); }

    int socket_;
};

// --- Processes: everything one run started carries its office pipe's name --------------

struct Process {
    pid_t pid;
    // The arguments joined by spaces, good for searching and for messages; where one argument ends
    // can no longer be told, so ArgumentsOf serves for exact comparisons.
    std::string command;
};

// Takes a whole NAME=value entry and looks for it in the environment each process was started
// with. Children inherit the entry, so this finds grandchildren and processes in other groups too.
// A process that ends while the folder is walked reads as empty and is passed over.
std::vector<Process> ProcessesWith(const std::string& variable) {
    std::vector<Process> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Process folders have names made of digits alone; /proc holds other entries besides.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Entries end with a zero byte, and the one put in front gives the first entry a border as
        // well. With borders on both sides, a pipe name ending in "-1" does not match one ending
        // in "-10".
        const std::string environment = '\0' + ReadText(entry.path() / "environ");
        if (environment.find('\0' + variable + '\0') == std::string::npos)
            continue;
        std::string command = ReadText(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        found.push_back({static_cast<pid_t>(std::stol(name)), command});
    }
    return found;
}

// Gives one line per process, and an empty text when there are none.
std::string Describe(const std::vector<Process>& processes) {
    std::string text;
    for (const auto& process : processes)
        text += std::to_string(process.pid) + " " + process.command + "\n";
    return text;
}

// --- One run of the run command without a display, in a scratch home ------------------

class RunCommand {
public:
    // Builds the child's environment and arguments fully before the fork, then starts the program
    // and returns without waiting for it. Entries of extra replace the defaults or add to them.
    // Throws when the pipe for the output cannot be made.
    RunCommand(const kavlo::test::TempDir& scratch, std::uint16_t port,
               std::map<std::string, std::string> extra) {
        static int runs = 0;
        // The process id separates test programs that run at the same time, and the counter
        // separates runs within one of them, so that no run finds the processes of another by
        // accident.
        const std::string pipe =
            "kavlo-vnc-test-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
        fs::create_directories(scratch.path() / "runtime");
        fs::permissions(scratch.path() / "runtime", fs::perms::owner_all);
        // Points the run's home, configuration, data, runtime and profile folders into the scratch
        // folder, which keeps the user's real files out of the test and lets several runs share a
        // home by sharing the scratch folder.
        std::map<std::string, std::string> settings = {
            {"HOME", scratch.file("home")},
            {"XDG_CONFIG_HOME", scratch.file("config")},
            {"XDG_DATA_HOME", scratch.file("data")},
            {"XDG_RUNTIME_DIR", scratch.file("runtime")},
            {"KAVLO_OFFICE_PIPE", pipe},
            {"KAVLO_OFFICE_PROFILE", scratch.file("office")},
            {"KAVLO_BUILD_DIR", KAVLO_BUILD_DIR},
            {"KAVLO_NO_BUILD", "1"},
            {"KAVLO_VNC_PORT", std::to_string(port)},
        };
        for (auto& [key, value] : extra)
            settings[key] = value;
        // Every process of the run, and of another run on the same pipe, carries it.
        marker_ = "KAVLO_OFFICE_PIPE=" + settings["KAVLO_OFFICE_PIPE"];
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            const std::string key = entry.substr(0, entry.find('='));
            // Without the three display settings the run cannot use the screen of whoever runs the
            // tests. Names that the settings replace are left out too, since a name given twice
            // would leave it open which value counts.
            if (key != "DISPLAY" && key != "WAYLAND_DISPLAY" && key != "XAUTHORITY" && !settings.count(key))
                environment.push_back(entry);
        }
        for (const auto& [key, value] : settings)
            environment.push_back(key + "=" + value);
        std::vector<char*> envp;
        // The pointers lead into the strings of environment, so that vector must not grow or
        // change from here until the exec; the list ends with a null pointer, as execve requires.
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        int out[2];
        // Both ends close at the exec, and the copy that dup2 puts on standard output does not.
        // The run thus holds one writing end and not a stray second one.
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // The run's number in the name keeps the error texts of two runs in one scratch folder
        // apart.
        const std::string errors = scratch.file("run-planner-" + std::to_string(runs) + ".err");
        errors_ = errors;
        const std::string program = KAVLO_SOURCE_DIR "/tools/run-planner";
        pid_ = ::fork();
        if (pid_ == 0) {
            // A group of its own, as a shell's job is: a terminal's Ctrl-C reaches the whole group.
            ::setpgid(0, 0);
            ::dup2(out[1], STDOUT_FILENO);
            // Errors go to a file and not to a pipe, so they can be read at any moment, again and
            // again, and a talkative run cannot block on a full pipe.
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, STDERR_FILENO);
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        ::close(out[1]);
        // The parent closed its writing end just before, so reading reports the end of the output
        // once the run's processes have closed theirs. The group was set on both sides of the
        // fork, because either side may run first and a signal to the group has to find it.
        out_ = out[0];
    }

    // Signals the group only while the run command has not been waited for, as its process id
    // could belong to someone else afterwards. The search by marker then catches what left the
    // group; for runs on a shared pipe that includes the other run's processes.
    ~RunCommand() {
        // A failed test still leaves nothing of its run behind.
        if (pid_ > 0 && !status_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const auto& process : Started())
            ::kill(process.pid, SIGKILL);
        ::close(out_);
    }
    RunCommand(const RunCommand&) = delete;
    RunCommand& operator=(const RunCommand&) = delete;

    pid_t pid() const { return pid_; }
    std::vector<Process> Started() const { return ProcessesWith(marker_); }
    // Gives the first process whose joined command line contains the text, in the order /proc
    // lists them, or 0 when there is none. Each call searches afresh, so two calls can differ when
    // processes start or end in between.
    pid_t StartedOne(const std::string& command) const {
        for (const auto& process : Started())
            if (process.command.find(command) != std::string::npos)
                return process.pid;
        return 0;
    }
    std::string Errors() const { return ReadText(errors_); }

    // The first line the run command prints, or "" if it prints none in time.
    std::string FirstLine(std::chrono::seconds limit) {
        std::string text;
        const auto end = Clock::now() + limit;
        while (text.find('\n') == std::string::npos && Clock::now() < end) {
            pollfd ready{out_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[512];
            // A read may bring more than one line; what follows the first newline is dropped and
            // cannot be had from a later call. At the end of the output the loop stops, and text
            // without a newline is returned as it is.
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text.substr(0, text.find('\n'));
    }

    // The run command's exit status, once it has ended within the limit.
    std::optional<int> Ended(std::chrono::seconds limit) {
        WaitFor(
            [&] {
                int status = 0;
                // Asks without blocking, and stores the status because a child can be waited for
                // just once. On a later call waitpid fails and the stored status answers at once.
                // The value is the raw wait status, to be taken apart with WIFEXITED and
                // WEXITSTATUS; it is empty when the limit passed.
                if (::waitpid(pid_, &status, WNOHANG) == pid_)
                    status_ = status;
                return status_.has_value();
            },
            limit);
        return status_;
    }

private:
    std::string marker_;
    std::string errors_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::optional<int> status_;
};

std::string ListenersText(std::uint16_t port) {
    std::string text;
    for (const auto& listener : ListenersOn(port))
        text += listener.address + " ";
    return text;
}

bool Listening(std::uint16_t port) {
    return !ListenersOn(port).empty();
}

// Compares from the start of each entry and with the equals sign, so asking for DISPLAY does not
// find WAYLAND_DISPLAY. An unset name, an empty value and a process that has gone all give an
// empty string.
std::string EnvironmentOf(pid_t pid, const std::string& name) {
    std::istringstream environment(ReadText("/proc/" + std::to_string(pid) + "/environ"));
    for (std::string entry; std::getline(environment, entry, '\0');)
        if (entry.rfind(name + "=", 0) == 0)
            return entry.substr(name.size() + 1);
    return {};
}

// The X server's first answer byte to a local client that brings no cookie (0: refused),
// or -1 when there is no server to ask.
int XServerAnswerWithoutCookie(const std::string& display) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The display text starts with a colon, which is skipped: ":5" leads to the socket X5. The
    // caller checks the colon first.
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", display.c_str() + 1);
    const timeval limit{10, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int answer = -1;
    // Byte order, protocol 11.0, no authorization name or data.
    const std::uint8_t setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint8_t first = 0;
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(client, setup, sizeof setup, MSG_NOSIGNAL) == sizeof setup &&
        ::recv(client, &first, 1, 0) == 1)
        answer = first;
    ::close(client);
    return answer;
}

// Splits at the zero bytes, so an argument with spaces in it stays whole and can be compared
// exactly.
std::vector<std::string> ArgumentsOf(pid_t pid) {
    std::istringstream cmdline(ReadText("/proc/" + std::to_string(pid) + "/cmdline"));
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        arguments.push_back(argument);
    return arguments;
}

// The characters a file URL carries as they are.
constexpr const char* kUnreservedInUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/-._~";

// Leaves out the newline; a file without one is returned whole, and a missing file gives an empty
// string.
std::string FirstLineOf(const fs::path& path) {
    const std::string text = ReadText(path);
    return text.substr(0, text.find('\n'));
}

// --- The tests --------------------------------------------------------------------------

// A space and a "+" in the office profile's path, as in a home folder "Jo Doe+".
TEST(RunPlannerVnc, ServesOnLoopbackOnlyAndAsksForTheMadePassword) {
    kavlo::test::TempDir scratch;
    // The scratch path is pasted unescaped into the file URL expected further down, so a character
    // in it that a URL would escape would make that comparison fail for a reason of its own.
    ASSERT_EQ(scratch.path().string().find_first_not_of(kUnreservedInUrl), std::string::npos)
        << scratch.path();
    const std::uint16_t port = FreePort();
    const fs::path profile = scratch.path() / "sp ace+" / "office";
    RunCommand run(scratch, port, {{"KAVLO_VNC_SIZE", "1280x720"}, {"KAVLO_OFFICE_PROFILE", profile}});

    ASSERT_TRUE(WaitFor([&] { return Listening(port); }, 60s)) << run.Errors();
    const fs::path passwordFile = scratch.path() / "config" / "kavlo-planner" / "vnc-password";
    // Comes after the wait for the port, and still has its own limit, since the server can listen
    // before the run command prints its line.
    const std::string line = run.FirstLine(30s);
    EXPECT_NE(line.find("localhost:" + std::to_string(port)), std::string::npos) << line;
    EXPECT_NE(line.find("cat " + passwordFile.string()), std::string::npos) << line;

    for (const auto& listener : ListenersOn(port))
        EXPECT_TRUE(listener.loopback) << "listens on " << listener.address;

    // Made at the first run: 8 characters, readable by the user alone.
    const std::string password = FirstLineOf(passwordFile);
    EXPECT_EQ(password.size(), 8u);
    EXPECT_EQ(password.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos)
        << password;
    struct stat file = {}, folder = {};
    ASSERT_EQ(::stat(passwordFile.c_str(), &file), 0);
    ASSERT_EQ(::stat(passwordFile.parent_path().c_str(), &folder), 0);
    // The mask drops the file type and keeps the permission bits together with the set-id and
    // sticky bits, so that one of those would show up as well.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    {
        RfbConnection viewer(port);
        const auto types = viewer.Greet();
        EXPECT_EQ(viewer.version, "RFB 003.008\n");
        EXPECT_THAT(types, testing::Contains(kSecurityVncAuth));
        EXPECT_THAT(types, testing::Not(testing::Contains(kSecurityNone)));
        std::string wrong = password;
        // Swaps the first character for one that surely differs: x becomes y, and anything else
        // becomes x. It lies within the 8 characters that make the key, so the response has to
        // differ.
        wrong[0] = wrong[0] == 'x' ? 'y' : 'x';
        EXPECT_FALSE(viewer.Authenticate(wrong));
    }
    {
        RfbConnection viewer(port);
        viewer.Greet();
        ASSERT_TRUE(viewer.Authenticate(password));
        // The size comes from the setting passed to the run, so this shows that it reached the
        // server.
        EXPECT_EQ(viewer.Initialise(), std::make_pair(1280u, 720u));
    }

    // The planner's display takes no local client without the run's cookie.
    ASSERT_TRUE(WaitFor([&] { return run.StartedOne("app/kavlo-planner") != 0; }, 30s));
    const std::string display = EnvironmentOf(run.StartedOne("app/kavlo-planner"), "DISPLAY");
    ASSERT_EQ(display.rfind(':', 0), 0u) << display;
    // Expects exactly 0, a refusal; -1 would mean that no server answered, which proves nothing
    // about the cookie.
    EXPECT_EQ(XServerAnswerWithoutCookie(display), 0) << display;

    // The planner's office runs on that profile, which holds the macro it needs at start.
    // Looked for among all the run's offices, since one found may end as it is read (an
    // office restarts itself on a profile it has not used yet).
    const std::string profileArgument =
        "-env:UserInstallation=file://" + scratch.path().string() + "/sp%20ace%2B/office";
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& process : run.Started())
                if (process.command.find("soffice") != std::string::npos &&
                    testing::Value(ArgumentsOf(process.pid), testing::Contains(profileArgument)))
                    return true;
            return false;
        },
        90s))
        << profileArgument << " in none of " << Describe(run.Started());
    EXPECT_TRUE(fs::is_directory(profile / "user" / "basic" / "KavloPresenter"));
    // An unquoted path would be cut into ".../sp" and "ace+/office", and the first half would be
    // made as a folder here.
    EXPECT_FALSE(fs::exists(scratch.path() / "sp")) << "a stray folder where the path's space is";
    // Gives a planner that fails soon after its start the time to do so; the check that follows
    // would otherwise pass too early.
    std::this_thread::sleep_for(2s);
    EXPECT_NE(run.StartedOne("app/kavlo-planner"), 0) << run.Errors();

    ::kill(run.pid(), SIGTERM);
    EXPECT_TRUE(run.Ended(60s).has_value());
    EXPECT_FALSE(Listening(port)) << ListenersText(port);
}

// How a run ends: a signal to the run command, Ctrl-C in its terminal (to the whole
// group), or the planner ending by itself.
struct Ending {
    const char* name;
    // Sent to the planner when toPlanner is set; otherwise to the run command alone or, with
    // toGroup, to its whole process group.
    int signal;
    bool toGroup;
    bool toPlanner;
};

// Googletest finds this by its name and argument type and uses it in messages, where it would
// otherwise print the bytes of the struct.
void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class RunPlannerVncEnding : public testing::TestWithParam<Ending> {};

// Starts a whole run for each ending and expects the same result every time: exit status 0, no
// process left and the port closed.
TEST_P(RunPlannerVncEnding, EndsThePlannerItsOfficeAndTheServer) {
    const Ending ending = GetParam();
    kavlo::test::TempDir scratch;
    const std::uint16_t port = FreePort();
    // A password file that is already there is used as it is.
    const std::string passwordFile = scratch.file("own-password");
    {
        // The stream is a temporary that is closed at the end of the statement, so the content is
        // on file before the mode is set and the run starts.
        std::ofstream(passwordFile) << "Kv7pass9\n";
        fs::permissions(passwordFile, fs::perms::owner_read | fs::perms::owner_write);
    }
    RunCommand run(scratch, port, {{"KAVLO_VNC_PASSWORD_FILE", passwordFile}});

    ASSERT_TRUE(WaitFor([&] { return Listening(port); }, 60s)) << run.Errors();
    {
        RfbConnection viewer(port);
        viewer.Greet();
        EXPECT_TRUE(viewer.Authenticate("Kv7pass9"));
    }
    // Checks that the run used the file without writing a password of its own into it.
    EXPECT_EQ(FirstLineOf(passwordFile), "Kv7pass9");

    // The planner has started its office, which it then has to end.
    ASSERT_TRUE(WaitFor([&] { return run.StartedOne("soffice") != 0; }, 90s)) << Describe(run.Started());
    ASSERT_NE(run.StartedOne("Xvnc"), 0);

    if (ending.toPlanner)
        ::kill(run.StartedOne("app/kavlo-planner"), ending.signal);
    else
        ::kill(ending.toGroup ? -run.pid() : run.pid(), ending.signal);

    // A raw status is not 0 when a signal killed the run command, so the check below demands a
    // normal exit: it has to catch the signal, clean up and then leave.
    const auto status = run.Ended(60s);
    ASSERT_TRUE(status.has_value()) << Describe(run.Started());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n"
                                                                 << run.Errors();
    EXPECT_TRUE(run.Started().empty()) << Describe(run.Started());
    EXPECT_FALSE(Listening(port)) << ListenersText(port);
}

INSTANTIATE_TEST_SUITE_P(Endings, RunPlannerVncEnding,
                         testing::Values(Ending{"SignalTerm", SIGTERM, false, false},
                                         Ending{"SignalHangUp", SIGHUP, false, false},
                                         Ending{"CtrlC", SIGINT, true, false},
                                         Ending{"PlannerEnds", SIGTERM, false, true}),
                         [](const testing::TestParamInfo<Ending>& info) { return info.param.name; });

// Password files that another user could read, or guess: each is refused, in one line that
// says how to mend it, before anything starts.
struct BadPasswordFile {
    const char* name;
    // Written as it stands, newline included; a folder has no content.
    const char* content;
    fs::perms mode;
    // LinkToIt puts the content in another file and makes the configured path a symbolic link to
    // it; AnotherUsers gives the file away after writing it, which takes root.
    enum { File, LinkToIt, Folder, AnotherUsers } kind;
    // A part of the message that has to appear word for word, with the mode as the program prints
    // it.
    const char* mend;
};

void PrintTo(const BadPasswordFile& file, std::ostream* out) {
    *out << file.name;
}

class RunPlannerVncPasswordFile : public testing::TestWithParam<BadPasswordFile> {};

constexpr auto kOwnerRw = fs::perms::owner_read | fs::perms::owner_write;

// Prepares the bad file, lets the run command refuse it, and then checks the message, that nothing
// was started or made, and that a suggested chmod really works.
TEST_P(RunPlannerVncPasswordFile, IsRefusedWithOneLineThatSaysHowToMendIt) {
    const BadPasswordFile bad = GetParam();
    if (bad.kind == BadPasswordFile::AnotherUsers && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    kavlo::test::TempDir scratch;
    const fs::path folder = scratch.path() / "pass words";
    fs::create_directories(folder);
    // The folder is readable by everyone, so the case turns on the file itself; the space in its
    // name tests the quoting in the message.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const fs::path file = folder / "vnc-password";
    // The file that holds the content: for a link its target, otherwise the configured path
    // itself. Mode, owner and content are set and checked there.
    const fs::path written = bad.kind == BadPasswordFile::LinkToIt ? folder / "shared" : file;
    if (bad.kind == BadPasswordFile::Folder) {
        fs::create_directory(file);
    } else {
        std::ofstream(written) << bad.content;
        // Sets the mode outright, so the umask of whoever runs the tests has no say in it.
        fs::permissions(written, bad.mode);
        if (bad.kind == BadPasswordFile::LinkToIt)
            fs::create_symlink(written, file);
        if (bad.kind == BadPasswordFile::AnotherUsers) {
            ASSERT_EQ(::chown(written.c_str(), 65534, 65534), 0);
        }
    }

    RunCommand run(scratch, FreePort(), {{"KAVLO_VNC_PASSWORD_FILE", file}});
    const auto status = run.Ended(30s);
    ASSERT_TRUE(status.has_value()) << Describe(run.Started());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    const std::string errors = run.Errors();
    // One newline means one line, so neither a second complaint nor output of a later step may
    // follow.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_THAT(errors, testing::StartsWith("run-planner: the VNC password file " + file.string() + " "));
    EXPECT_THAT(errors, testing::HasSubstr(std::string(bad.mend)));
    // Neither the office profile nor the server's private folder was made.
    EXPECT_FALSE(fs::exists(scratch.path() / "office"));
    // RunCommand itself made this folder, so it exists in any case and has to be empty.
    EXPECT_TRUE(fs::is_empty(scratch.path() / "runtime"));
    EXPECT_TRUE(run.Started().empty()) << Describe(run.Started());
    if (bad.kind != BadPasswordFile::Folder) {
        EXPECT_EQ(ReadText(written), bad.content) << "the file was changed";
    }

    // The command the message gives, run as it stands, mends the file: the path's space is
    // quoted.
    const std::string mendCommand =
        errors.substr(errors.rfind(": ") + 2, errors.find('\n') - errors.rfind(": ") - 2);
    // The other messages give advice in words, which no shell can run.
    if (mendCommand.rfind("chmod ", 0) == 0) {
        ASSERT_EQ(std::system(mendCommand.c_str()), 0) << mendCommand;
        // The mode is read from the target of a link, as chmod follows links and changes the file
        // behind them.
        EXPECT_EQ(fs::status(written).permissions(), kOwnerRw) << mendCommand;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refused, RunPlannerVncPasswordFile,
    testing::Values(BadPasswordFile{"ReadableByAll", "Kv7pass9\n",
                                    kOwnerRw | fs::perms::group_read | fs::perms::others_read,
                                    BadPasswordFile::File, "(mode 644): chmod 600 "},
                    BadPasswordFile{"ReadableByTheGroup", "Kv7pass9\n", kOwnerRw | fs::perms::group_read,
                                    BadPasswordFile::File, "(mode 640): chmod 600 "},
                    BadPasswordFile{"WritableByOthers", "Kv7pass9\n", kOwnerRw | fs::perms::others_write,
                                    BadPasswordFile::File, "(mode 602): chmod 600 "},
                    BadPasswordFile{"LinkToAFileReadableByAll", "Kv7pass9\n",
                                    kOwnerRw | fs::perms::group_read | fs::perms::others_read,
                                    BadPasswordFile::LinkToIt, "(mode 644): chmod 600 "},
                    BadPasswordFile{"FiveCharacters", "Kv7pa\n", kOwnerRw, BadPasswordFile::File,
                                    "holds fewer than 6 characters: put at least 6 in it"},
                    BadPasswordFile{"Empty", "", kOwnerRw, BadPasswordFile::File,
                                    "holds fewer than 6 characters"},
                    BadPasswordFile{"AFolder", "", kOwnerRw, BadPasswordFile::Folder,
                                    "is not a regular file: remove it to have one made"},
                    BadPasswordFile{"AnotherUsers", "Kv7pass9\n", kOwnerRw, BadPasswordFile::AnotherUsers,
                                    "is not yours: remove it to have one made"}),
    [](const testing::TestParamInfo<BadPasswordFile>& info) { return info.param.name; });

// Two first runs of one user at once, each on its own port: one password file is made,
// and both servers ask for the password it holds; the office profile is made once, and
// both planners run on the office they share.
TEST(RunPlannerVnc, TwoFirstRunsAtOnceShareOnePasswordFileAndOneProfile) {
    kavlo::test::TempDir scratch;
    const std::uint16_t ports[] = {FreePort(), FreePort()};
    // The name has no run number and replaces the one each RunCommand would make up, so both runs
    // carry the same marker and first.Started() lists the processes of both.
    const std::map<std::string, std::string> shared = {
        {"KAVLO_OFFICE_PIPE", "kavlo-vnc-test-" + std::to_string(::getpid()) + "-shared"}};
    RunCommand first(scratch, ports[0], shared);
    RunCommand second(scratch, ports[1], shared);

    for (const auto port : ports)
        ASSERT_TRUE(WaitFor([&] { return Listening(port); }, 60s)) << first.Errors() << second.Errors();
    const fs::path folder = scratch.path() / "config" / "kavlo-planner";
    // Counts the entries of the folder, hidden ones included, so a temporary file left by the run
    // that came second would show.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "only the password file, no file left half-made";
    const std::string password = FirstLineOf(folder / "vnc-password");
    ASSERT_EQ(password.size(), 8u);
    for (const auto port : ports) {
        RfbConnection viewer(port);
        viewer.Greet();
        EXPECT_TRUE(viewer.Authenticate(password)) << "port " << port;
    }

    ASSERT_TRUE(WaitFor([&] { return first.StartedOne("soffice") != 0; }, 90s)) << Describe(first.Started());
    // A planner that cannot share the office with the other gets time to fail before the two are
    // counted.
    std::this_thread::sleep_for(3s);
    // One snapshot is counted, so both planners have to be alive in the same search.
    const auto started = first.Started();
    const auto planners = std::count_if(started.begin(), started.end(), [](const Process& process) {
        return process.command.find("app/kavlo-planner") != std::string::npos;
    });
    EXPECT_EQ(planners, 2) << Describe(first.Started()) << first.Errors() << second.Errors();

    ::kill(first.pid(), SIGTERM);
    ::kill(second.pid(), SIGTERM);
    // Both were signalled before either is waited for, so they end at the same time and have to
    // share the clean-up of the office too.
    for (auto* run : {&first, &second}) {
        const auto status = run->Ended(60s);
        ASSERT_TRUE(status.has_value()) << Describe(run->Started());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n"
                                                                     << run->Errors();
    }
    EXPECT_TRUE(first.Started().empty()) << Describe(first.Started());
}

// Occupies the port before the run starts and expects a failure that names the port and the
// server's own reason, with no process left behind.
TEST(RunPlannerVnc, FailsClearlyWhenTheServerCannotStart) {
    kavlo::test::TempDir scratch;
    const std::uint16_t port = FreePort();
    // Something else holds the port.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    // Bound and listening on the same loopback address that the server wants, so its own bind has
    // to fail.
    sockaddr_in address = Loopback(port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    RunCommand run(scratch, port, {});
    // The holder is closed once the run has ended or the limit has passed, and before the
    // assertions, which may leave the test early.
    const auto status = run.Ended(60s);
    ::close(holder);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << "status " << *status;
    EXPECT_NE(run.Errors().find("did not start on port " + std::to_string(port) + ": "), std::string::npos)
        << run.Errors();
    EXPECT_NE(run.Errors().find("Address already in use"), std::string::npos) << run.Errors();
    EXPECT_TRUE(run.Started().empty()) << Describe(run.Started());
}

} // namespace
