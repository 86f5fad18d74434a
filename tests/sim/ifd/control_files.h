// The files of a simulated reader's control folder (the reader's DEVICENAME in
// pcscd's reader configuration). Tests write them, the driver reads them.
//
//   card          a card image: present = card inserted, removed = card pulled out.
//                 Write it elsewhere and rename it in, so that the driver never
//                 reads half a file. A new file (new inode) is a new card.
//   mute          present: the card answers nothing (power-up fails when it is
//                 there at insertion, commands go unanswered once powered).
//   tear          one shot: the next command tears the card away (read as pulled
//                 out until the card file is replaced); a decimal count N lets N
//                 commands through first.
//   status-word   one shot: four hex digits answered to the next command instead
//                 of processing it.
//   truncate      one shot: decimal length the next answer is cut to.
//   extend        one shot: decimal count of zero bytes added before the next
//                 answer's status word.
//   delay         persistent: decimal milliseconds (0 to 10000) the reader waits
//                 before answering each command, as a real card and reader take
//                 time; removed, commands are answered at once. Bad content is
//                 reported in error.log and ignored (no delay).
//   channel-id    optional: hex value answered for the channel attribute instead
//                 of a USB channel (a reader of another or unknown kind).
//   apdu.log      written by the driver, one line per event (see ControlFolder::ApduLog).
//   error.log     written by the driver: why a card file could not be used.
#pragma once

namespace sim::ifd {

inline constexpr const char* kCardFile = "card";
inline constexpr const char* kMuteFile = "mute";
inline constexpr const char* kTearFile = "tear";
inline constexpr const char* kStatusWordFile = "status-word";
inline constexpr const char* kTruncateFile = "truncate";
inline constexpr const char* kExtendFile = "extend";
inline constexpr const char* kDelayFile = "delay";
inline constexpr const char* kChannelIdFile = "channel-id";
inline constexpr unsigned kMaxDelayMs = 10'000;
inline constexpr const char* kApduLogFile = "apdu.log";
inline constexpr const char* kErrorLogFile = "error.log";

} // namespace sim::ifd
