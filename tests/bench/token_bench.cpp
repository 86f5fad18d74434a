// What a token costs through libKarvo.so: the library's time per full and per reduced
// token on simulated cards behind a real pcscd, at no card time and at a given time per
// card command (the simulated-reader driver's "delay" file), the card commands each
// token sends, and the time a bare exchange takes through pcscd. Prints markdown table
// rows for scripts/bench.sh, which starts pcscd with the readers and inserts the cards.
//
//   token_bench --cps DIR --orvane DIR --orvane-reader NAME [--tokens N]
//               [--slow-tokens N] [--delay-ms MS] [--log-dir DIR] [--only full|reduced]
//
// DIR are the readers' control folders, NAME the Orvane card reader's friendly name. The
// settings come from CORDALIS_SETTINGS as for any client. --log-dir keeps the APDU log
// of one full and one reduced token; --only times one kind of token.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cardservice/exports/libkarvo.h"
#include "tests/sim/ifd/control_folder.h"
#include "tests/sim/ifd/pcsc_client.h"
#include "tests/tools/token_decoder/token_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using sim::ifd::ControlFolder;

constexpr char kAlea[] = "00112233445566778899AABBCCDDEEFF";

struct Options {
    std::filesystem::path cps;
    std::filesystem::path orvane;
    std::string orvaneReader;
    int tokens = 200;
    int slowTokens = 5;
    int delayMs = 20;
    std::filesystem::path logDir;
    std::string only; // empty: both kinds
};

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "token_bench: %s\n", message.c_str());
    std::exit(1);
}

int Number(const char* text, int low, int high, const char* what)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        Fail(std::string(what) + " must be a number from " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(value);
}

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) Fail(name + " needs a value");
        const char* value = argv[++i];
        if (name == "--cps")
            options.cps = value;
        else if (name == "--orvane")
            options.orvane = value;
        else if (name == "--orvane-reader")
            options.orvaneReader = value;
        else if (name == "--tokens")
            options.tokens = Number(value, 1, 100000, "--tokens");
        else if (name == "--slow-tokens")
            options.slowTokens = Number(value, 1, 1000, "--slow-tokens");
        else if (name == "--delay-ms")
            options.delayMs = Number(value, 1, 10000, "--delay-ms");
        else if (name == "--log-dir")
            options.logDir = value;
        else if (name == "--only" && (std::string(value) == "full" || std::string(value) == "reduced"))
            options.only = value;
        else
            Fail("unknown option " + name);
    }
    if (options.cps.empty() || options.orvane.empty() || options.orvaneReader.empty())
        Fail("--cps, --orvane and --orvane-reader are needed");
    return options;
}

int ChooseFirst(const char* const*, int)
{
    return 0;
}

int IgnoreTrace(int, const char*, const char*)
{
    return 0;
}

// One library context for the whole run, as the service keeps one.
class Library {
public:
    Library()
    {
        const int code = LIBKARVO_Init(&context_, 0, ChooseFirst, ChooseFirst, IgnoreTrace, nullptr);
        if (code != 0) Fail("LIBKARVO_Init gave " + std::to_string(code));
    }
    ~Library() { LIBKARVO_Terminer(&context_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::string Full()
    {
        const char* token = nullptr;
        const int code = LIBKARVO_Jeton(context_, kAlea, &token);
        if (code != 0 || token == nullptr) Fail("LIBKARVO_Jeton gave " + std::to_string(code));
        return token;
    }
    std::string Reduced()
    {
        const char* token = nullptr;
        const int code = LIBKARVO_JetonReduit(context_, &token);
        if (code != 0 || token == nullptr) Fail("LIBKARVO_JetonReduit gave " + std::to_string(code));
        return token;
    }

private:
    LibKarvoContext* context_ = nullptr;
};

// The card side of one token, from the two readers' APDU logs.
struct CardWork {
    std::size_t commands = 0;         // APDUs sent to both cards
    std::size_t cpsCommands = 0;      // of which to the CPS
    std::size_t distinctCommands = 0; // different ones (per card)
    std::size_t powerEvents = 0;      // power-ups and resets
};

CardWork Count(const ControlFolder& cps, const ControlFolder& orvane)
{
    CardWork work;
    for (const ControlFolder* reader : {&cps, &orvane}) {
        std::set<std::string> distinct;
        for (const std::string& line : reader->ApduLog()) {
            if (line.starts_with("> ")) {
                ++work.commands;
                if (reader == &cps) ++work.cpsCommands;
                distinct.insert(line);
            } else if (line.starts_with("power-up") || line.starts_with("reset")) {
                ++work.powerEvents;
            }
        }
        work.distinctCommands += distinct.size();
    }
    return work;
}

// The fewest APDUs that give each token what it needs from warm card caches, each
// read made once:
// - CPS (11): its serial number, which tells the cached card (select MF, select 0003,
//   read 32 bytes); the data access check (select MF, select 4010, GET RESPONSE, read);
//   the PIN counter (select 7F01, select 2F00, select 0000, GET RESPONSE).
// - generation-2 Orvane card (8): its serial number, which tells the cached card (GET
//   DATA); the two mother-key names (GET DATA SDO and GET RESPONSE, twice); the
//   cryptogram (MANAGE SECURITY ENVIRONMENT, PERFORM SECURITY OPERATION, GET RESPONSE).
// The reduced token needs the Orvane card's serial number only (1).
constexpr std::size_t kMinimumCps = 11;
constexpr std::size_t kMinimumOrvaneFull = 8;
constexpr std::size_t kMinimumOrvaneReduced = 1;

template <typename Request>
CardWork CardWorkOf(const std::vector<const ControlFolder*>& readers, Request request, const Options& options,
                    const char* logName)
{
    for (const ControlFolder* reader : readers) reader->ClearApduLog();
    request();
    const CardWork work = Count(*readers[0], *readers[1]);
    if (!options.logDir.empty()) {
        std::filesystem::create_directories(options.logDir);
        std::ofstream out(options.logDir / logName);
        for (const ControlFolder* reader : readers) {
            out << "# " << reader->Dir().string() << "\n";
            for (const std::string& line : reader->ApduLog()) out << line << "\n";
        }
    }
    return work;
}

// Mean milliseconds per call over `count` calls.
template <typename Request>
double MeanMs(int count, Request request)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) request();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count;
}

// Mean milliseconds of one bare exchange with the Orvane card through pcscd, at the
// delay its control folder holds.
double ExchangeMs(const std::string& reader, int count)
{
    const sim::ifd::PcscContext pcsc;
    if (pcsc.Result() != 0) Fail("no PC/SC context");
    // PC/SC names the reader "<friendly name> <index> <slot>"; the index depends on the
    // other readers present.
    const std::vector<std::string> names = pcsc.Readers();
    const auto named = std::find_if(names.begin(), names.end(),
                                    [&](const std::string& name) { return name.starts_with(reader + " "); });
    if (named == names.end()) Fail("no PC/SC reader named " + reader);
    const sim::ifd::PcscCard card(pcsc, *named, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0);
    if (card.Result() != 0) Fail("cannot connect to " + reader);
    const sim::Bytes getData = {0x00, 0xCA, 0x02, 0x5A, 0x08};
    return MeanMs(count, [&] {
        std::uint32_t rv = 0;
        card.Transmit(getData, rv);
        if (rv != 0) Fail("a bare exchange failed");
    });
}

void CheckToken(const std::string& token, bool reduced)
{
    if (std::string(TOKEN_PRIVATE_KEY).empty()) return; // built with an outside key
    const token_decoder::PrivateKey key = token_decoder::LoadPrivateKey(TOKEN_PRIVATE_KEY);
    const token_decoder::Result result = token_decoder::Decode(token, key.get());
    if (!result.ok) Fail("a token does not open: " + result.error);
    if (result.token.reduced != reduced) Fail("a token of the wrong kind");
}

std::string Ms(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, ms < 10 ? "%.2f ms" : ms < 100 ? "%.1f ms" : "%.0f ms", ms);
    return text;
}

struct Kind {
    const char* name;
    std::function<std::string()> request;
    bool reduced;
};

} // namespace

int main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    const ControlFolder cps(options.cps);
    const ControlFolder orvane(options.orvane);
    const std::vector<const ControlFolder*> readers = {&cps, &orvane};
    for (const ControlFolder* reader : readers) reader->ClearCommandDelay();

    try {
        Library library;
        const Kind kinds[] = {
            {"Full token (CPS + generation-2 card)", [&] { return library.Full(); }, false},
            {"Reduced token (generation-2 card)", [&] { return library.Reduced(); }, true},
        };
        for (const Kind& kind : kinds) { // warm-up: reader choice, caches, allocator pools
            for (int i = 0; i < 10; ++i) kind.request();
            CheckToken(kind.request(), kind.reduced);
        }
        const double exchangeMs = ExchangeMs(options.orvaneReader, 500);
        orvane.SetCommandDelay(std::chrono::milliseconds(options.delayMs));
        const double slowExchangeMs = ExchangeMs(options.orvaneReader, 25);
        orvane.ClearCommandDelay();

        for (const Kind& kind : kinds) {
            if (!options.only.empty() && options.only != (kind.reduced ? "reduced" : "full")) continue;
            const CardWork work = CardWorkOf(readers, kind.request, options,
                                             kind.reduced ? "apdu-reduced-token.log" : "apdu-full-token.log");
            const double fastMs = MeanMs(options.tokens, kind.request);
            for (const ControlFolder* reader : readers)
                reader->SetCommandDelay(std::chrono::milliseconds(options.delayMs));
            const double slowMs = MeanMs(options.slowTokens, kind.request);
            for (const ControlFolder* reader : readers) reader->ClearCommandDelay();

            const double fastCard = static_cast<double>(work.commands) * exchangeMs;
            // The cards' own time is the delay they are told to take; what a sleep overshoots
            // on this machine shows in the measured bare exchange.
            const double slowCard = static_cast<double>(work.commands) * options.delayMs;
            std::printf("| %s, cards answering at once (mean of %d) | %s per token | %zu APDUs x %.3f ms bare "
                        "exchange through pcscd = %s | exchanges %.0f%%, the rest %s |\n",
                        kind.name, options.tokens, Ms(fastMs).c_str(), work.commands, exchangeMs, Ms(fastCard).c_str(),
                        100.0 * fastCard / fastMs, Ms(fastMs - fastCard).c_str());
            std::printf("| %s, %d ms per APDU (mean of %d) | %s per token | %zu APDUs x %d ms = %s (a bare exchange "
                        "took %.2f ms) | card %.0f%%, the rest %s |\n",
                        kind.name, options.delayMs, options.slowTokens, Ms(slowMs).c_str(), work.commands,
                        options.delayMs, Ms(slowCard).c_str(), slowExchangeMs, 100.0 * slowCard / slowMs,
                        Ms(slowMs - slowCard).c_str());
            const std::size_t minimumCps = kind.reduced ? 0 : kMinimumCps;
            const std::size_t minimum = minimumCps + (kind.reduced ? kMinimumOrvaneReduced : kMinimumOrvaneFull);
            std::printf("| %s: APDUs | %zu (CPS %zu, Orvane card %zu; %zu different), %zu power-ups/resets | fewest "
                        "that give what it needs: %zu (CPS %zu, Orvane card %zu) | %.1f x |\n",
                        kind.name, work.commands, work.cpsCommands, work.commands - work.cpsCommands,
                        work.distinctCommands, work.powerEvents, minimum, minimumCps, minimum - minimumCps,
                        static_cast<double>(work.commands) / static_cast<double>(minimum));
        }
    } catch (const std::exception& error) {
        for (const ControlFolder* reader : readers) reader->ClearCommandDelay();
        Fail(error.what());
    }
    return 0;
}
