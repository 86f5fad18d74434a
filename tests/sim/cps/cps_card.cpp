/*
 * Simulates the CPS card side for classes A0 and 80, built from a card image. ReadCpsCardSetup
 * checks the top-level keys and the file tree into a CpsCardSetup that the constructor moves in.
 * Process routes each command. SELECT and the situation list queue answers in pending_, which GET
 * RESPONSE hands out one at a time, announcing the next by 9F xx. Any other command empties that
 * queue first. PIN tries persist across power events, while the current DF and EF, pending answers
 * and PIN verification are reset by each.
 */
#include "tests/sim/cps/cps_card.h"

#include <algorithm>
#include <stdexcept>

#include "tests/sim/card_models.h"

namespace sim {
namespace {

constexpr std::uint8_t kClassCps = 0xA0;
constexpr std::uint8_t kClassProprietary = 0x80;
constexpr std::uint8_t kInsSelect = 0xA4;
constexpr std::uint8_t kInsGetResponse = 0xC0;
constexpr std::uint8_t kInsReadBinary = 0xB0;
constexpr std::uint8_t kInsVerify = 0x20;
constexpr std::uint8_t kInsListSituations = 0xA8;

constexpr std::uint16_t kOk = 0x9000;
constexpr std::uint16_t kWrongLength = 0x6700;
constexpr std::uint16_t kWrongParameters = 0x6B00;
constexpr std::uint16_t kUnknownInstruction = 0x6D00;
constexpr std::uint16_t kUnknownClass = 0x6E00;
constexpr std::uint16_t kNoCurrentEf = 0x9400;
constexpr std::uint16_t kNotFound = 0x9404;
constexpr std::uint16_t kAccessRefused = 0x9804; // also: wrong PIN, tries left
constexpr std::uint16_t kPinBlocked = 0x9840;

Bytes Sw(std::uint16_t sw)
{
    return Bytes{static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)};
}

// 9F xx: xx response bytes wait for GET RESPONSE.
Bytes ResponsePending(std::size_t length)
{
    return Bytes{0x9F, static_cast<std::uint8_t>(length)};
}

// A command that carries data: the header and exactly P3 bytes.
bool IsInCommand(const Bytes& command)
{
    // "A0 A4 00 00 02 3F" has 6 bytes rather than 5 + 2, so it is not a well-formed data command.
    return command.size() >= 5 && command.size() == 5u + command[4];
}
// A command that fetches data: the header alone; P3 00 asks for 256 bytes.
bool IsOutCommand(const Bytes& command)
{
    return command.size() == 5;
}
std::size_t ExpectedLength(const Bytes& command)
{
    return command[4] == 0 ? 256 : command[4];
}
bool NoParameters(const Bytes& command)
{
    return command[2] == 0 && command[3] == 0;
}

std::uint8_t ParseTries(const std::string& text, const std::string& where)
{
    // Only a single digit from 0 to kMaxPinTries passes; "4" and "10" both throw.
    if (text.size() != 1 || text[0] < '0' || text[0] > '0' + CpsCard::kMaxPinTries)
        throw std::runtime_error(where + ": pin_tries must be 0 to 3");
    return static_cast<std::uint8_t>(text[0] - '0');
}

} // namespace

CpsCardSetup ReadCpsCardSetup(const CardImage& image)
{
    const std::string& where = image.sourcePath;
    CpsCardSetup setup;
    setup.atr = image.top.GetHex("atr");
    if (setup.atr.size() > 33) throw std::runtime_error(where + ": an ATR holds at most 33 bytes");
    setup.files = CpsFileTree::FromImage(image);

    const std::string pin = image.top.Get("pin");
    if (pin.empty() || pin.size() > 8) throw std::runtime_error(where + ": pin must hold 1 to 8 characters");
    // The PIN text is taken as bytes and padded with FF to 8, so "1234" gives 31 32 33 34 FF FF FF
    // FF.
    setup.pinBlock.assign(pin.begin(), pin.end());
    setup.pinBlock.resize(8, 0xFF);
    setup.pinTriesLeft = ParseTries(image.top.GetOr("pin_tries", "3"), where);

    const std::string selection = image.top.GetOr("selection", "lenient");
    if (selection != "lenient" && selection != "strict")
        throw std::runtime_error(where + ": selection must be lenient or strict");
    setup.strictSelection = selection == "strict";

    const std::string perAnswer = image.top.GetOr("situations_per_answer", "16");
    // 2 + 4 x 63 = 254: one answer must stay below the 9F 00 that means 256.
    if (perAnswer.empty() || perAnswer.size() > 2 || perAnswer.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(perAnswer) < 1 || std::stoi(perAnswer) > 63)
        throw std::runtime_error(where + ": situations_per_answer must be 1 to 63");
    // The checks above allow only one or two digits within 1 to 63, so these stoi calls cannot
    // throw.
    setup.situationsPerAnswer = static_cast<std::size_t>(std::stoi(perAnswer));

    if (auto listed = image.top.FindHex("situation_list")) {
        if (listed->size() % 2 != 0) throw std::runtime_error(where + ": situation_list holds 2-byte identifiers");
        // Identifiers are read big-endian in pairs, so 40 1F 50 00 gives 401F and 5000.
        for (std::size_t i = 0; i < listed->size(); i += 2)
            setup.situationList.push_back(static_cast<std::uint16_t>((*listed)[i] << 8 | (*listed)[i + 1]));
    } else {
        // Without the key, the list is whatever situation files the file tree reports.
        setup.situationList = setup.files.SituationFiles();
    }
    return setup;
}

CpsCard::CpsCard(CpsCardSetup setup)
    : CardSimulator(std::move(setup.atr)), files_(std::move(setup.files)), pinBlock_(std::move(setup.pinBlock)),
      strictSelection_(setup.strictSelection), situationsPerAnswer_(setup.situationsPerAnswer),
      situationList_(std::move(setup.situationList)), pinTriesLeft_(setup.pinTriesLeft)
{}

void CpsCard::ResetVolatileState()
{
    currentDf_ = CpsFileTree::kMf;
    currentEf_.reset();
    pending_.clear();
    pinVerified_ = false;
}

Bytes CpsCard::Process(const Bytes& command)
{
    const std::uint8_t cla = command[0];
    const std::uint8_t ins = command[1];
    // Any command other than an A0 GET RESPONSE drops the pending answers before it is handled,
    // even one answered with an error.
    if (!(cla == kClassCps && ins == kInsGetResponse)) pending_.clear();
    if (cla == kClassCps) {
        switch (ins) {
        case kInsSelect: return Select(command);
        case kInsGetResponse: return GetResponse(command);
        case kInsReadBinary: return ReadBinary(command);
        case kInsVerify: return Verify(command);
        default: return Sw(kUnknownInstruction);
        }
    }
    if (cla == kClassProprietary) return ins == kInsListSituations ? ListSituations(command) : Sw(kUnknownInstruction);
    return Sw(kUnknownClass);
}

Bytes CpsCard::Select(const Bytes& command)
{
    if (!IsInCommand(command) || command[4] != 2) return Sw(kWrongLength);
    if (!NoParameters(command)) return Sw(kWrongParameters);
    const auto fid = static_cast<std::uint16_t>(command[5] << 8 | command[6]);
    const auto found = files_.Resolve(fid, currentDf_, strictSelection_);
    if (!found) return Sw(kNotFound);
    // Selecting an EF also makes its parent the current DF, while selecting a DF leaves no current
    // EF.
    if (files_.At(*found).kind == CpsFileKind::Ef) {
        currentEf_ = *found;
        currentDf_ = files_.At(*found).parent;
    } else {
        currentDf_ = *found;
        currentEf_.reset();
    }
    // Process has already emptied pending_, so the header is the only queued answer and 9F
    // announces its size.
    pending_.push_back(files_.Header(*found, pinTriesLeft_));
    return ResponsePending(pending_.front().size());
}

Bytes CpsCard::GetResponse(const Bytes& command)
{
    if (!IsOutCommand(command)) return Sw(kWrongLength);
    if (!NoParameters(command)) return Sw(kWrongParameters);
    // Le must equal the queued answer's size exactly, with P3 00 meaning 256; a mismatch keeps the
    // answer queued.
    if (pending_.empty() || ExpectedLength(command) != pending_.front().size()) return Sw(kWrongLength);
    Bytes answer = std::move(pending_.front());
    pending_.pop_front();
    const Bytes sw = pending_.empty() ? Sw(kOk) : ResponsePending(pending_.front().size());
    answer.insert(answer.end(), sw.begin(), sw.end());
    return answer;
}

Bytes CpsCard::ReadBinary(const Bytes& command)
{
    if (!IsOutCommand(command)) return Sw(kWrongLength);
    if (!currentEf_) return Sw(kNoCurrentEf);
    const CpsFile& file = files_.At(*currentEf_);
    // The protection check comes before the bounds checks, so a protected file answers 98 04
    // whatever P1 P2 ask for.
    if (file.pinProtected && !pinVerified_) return Sw(kAccessRefused);
    const std::size_t offset = static_cast<std::size_t>(command[2] << 8 | command[3]);
    const std::size_t length = ExpectedLength(command);
    // On a 12-byte file, offset 0A with Le 02 reads the last two bytes, offset 0B with Le 02 gives
    // 67 00, and offset 0C gives 6B 00.
    if (offset >= file.content.size()) return Sw(kWrongParameters);
    if (offset + length > file.content.size()) return Sw(kWrongLength);
    Bytes answer(file.content.begin() + static_cast<std::ptrdiff_t>(offset),
                 file.content.begin() + static_cast<std::ptrdiff_t>(offset + length));
    answer.push_back(0x90);
    answer.push_back(0x00);
    return answer;
}

Bytes CpsCard::Verify(const Bytes& command)
{
    // Length and parameter errors are checked before the blocked state, so a blocked PIN still
    // answers 67 00 or 6B 00 to malformed commands.
    if (!IsInCommand(command) || command[4] != pinBlock_.size()) return Sw(kWrongLength);
    if (command[2] != 0x00 || command[3] != 0x01) return Sw(kWrongParameters);
    // Even the right PIN is refused here, before any comparison, so a blocked PIN stays blocked.
    if (pinTriesLeft_ == 0) return Sw(kPinBlocked);
    if (Bytes(command.begin() + 5, command.end()) == pinBlock_) {
        // A right PIN restores all tries, also on a card loaded with fewer.
        pinTriesLeft_ = kMaxPinTries;
        pinVerified_ = true;
        return Sw(kOk);
    }
    --pinTriesLeft_;
    pinVerified_ = false;
    // With 1 try left, a wrong PIN answers 98 40 at once.
    return Sw(pinTriesLeft_ > 0 ? kAccessRefused : kPinBlocked);
}

Bytes CpsCard::ListSituations(const Bytes& command)
{
    // Sent as a 4-byte case-1 command, or with P3 = 00.
    if (!(command.size() == 4 || (command.size() == 5 && command[4] == 0))) return Sw(kWrongLength);
    if (!NoParameters(command)) return Sw(kWrongParameters);
    // Each answer: two header bytes (00, number of entries), then 4-byte entries
    // <FID hi> <FID lo> 00 00. An empty list is one answer of 2 bytes, never a 9F 00.
    std::size_t next = 0;
    // The do-while turns an empty list into one 2-byte answer 00 00, announced as 9F 02.
    do {
        // With 3 identifiers and 2 per answer, the first pass takes 2 (10 bytes) and the second 1
        // (6 bytes); the first is announced as 9F 0A.
        const std::size_t count = std::min(situationsPerAnswer_, situationList_.size() - next);
        Bytes answer{0x00, static_cast<std::uint8_t>(count)};
        for (std::size_t i = 0; i < count; ++i, ++next) {
            const std::uint16_t fid = situationList_[next];
            answer.insert(answer.end(),
                          {static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid), 0x00, 0x00});
        }
        pending_.push_back(std::move(answer));
    } while (next < situationList_.size());
    // Process emptied pending_ for this class-80 command, so the front is the list's first answer.
    return ResponsePending(pending_.front().size());
}

std::unique_ptr<CardSimulator> MakeCpsCard(const CardImage& image)
{
    return std::make_unique<CpsCard>(ReadCpsCardSetup(image));
}

} // namespace sim
