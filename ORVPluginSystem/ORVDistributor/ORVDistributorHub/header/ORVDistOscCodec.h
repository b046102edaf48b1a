#pragma once
// The Dorirazedud's wire protocol and its OSC encoder.
//
// Transport: TCP carrying TLS 1.3 only. The hub presents its certificate and requires a client
// certificate signed by the installation's certificate authority; clients verify the hub's
// certificate against the same authority.
//
// Framing, the same in both directions: a 4-byte big-endian payload length n, then n bytes of
// payload. Frames follow each other without gaps. The hub reads n as a signed value; a negative n
// or one above kMaxFrameLength closes that connection (the other connections carry on). A frame
// of length 0 is skipped.
//
// Payload: one OSC 1.0 message (or a bundle "#bundle" of messages, processed in order; its time
// tag is ignored). OSC strings are UTF-8, NUL-terminated and padded with zero bytes to a
// multiple of four; integers are big-endian. Type tags used: i int32, h int64, s string,
// c char (one 32-bit word whose lowest byte is the data byte), T/F boolean (no data).
// sourceID and targetID are the client's 32-bit identifiers of one plug-in instance (the pair).
//
// Requests, client -> hub (address: type tags after the comma; "..." marks repeated arguments):
//   /startupPluginV2            ,iihsi   sourceID targetID messageID productName(Latin-1) mode
//   /startupPlugin              ,iihsT   or ,iihsF: the last argument is the isOnline flag
//   /sendData                   ,iihsi i... i c...
//                                        sourceID targetID messageID dataType numdims,
//                                        numdims dimensions, byte count, one c per data byte
//   /sendPluginSpecificMessage  ,iihss   sourceID targetID messageID messageType xmlString
//   /sendMarker                 ,iihss   sourceID targetID messageID markerString markerType
//   /pausePlugin                ,iih     sourceID targetID messageID
//   /continuePlugin             ,iih     sourceID targetID messageID
//   /resetPlugin                ,iih     sourceID targetID messageID (surplus arguments ignored)
//   /exitPlugin                 ,iih     sourceID targetID messageID
//   /requestPluginInfo          ,iih     sourceID targetID messageID
//   /askAvailablePlugins        ,ii      sourceID targetID
//   /askUDI                     any arguments, none read
// Every request except the last two must carry exactly the arguments listed.
//
// Answers, hub -> client:
//   /acknowledge                ,iihs    sourceID targetID messageID messageType
//                                        ("startupPlugin" once the program runs, "pausePlugin",
//                                        "continuePlugin", "requestPluginInfo", "exitPlugin" when
//                                        the program has ended, and the plug-in's own
//                                        acknowledgements such as "sendData",
//                                        "pluginSpecificMessage")
//   /error                      ,iis     sourceID targetID errorText
//   /answerGetResultString      ,iis     sourceID targetID resultText (a result XML document)
//   /answerGetResultBinary      ,iii c...  sourceID targetID byteCount, one c per byte; the
//                                        byte is sign-extended into its word (0xFF -> ff ff ff ff)
//   /requestExit                ,ii      sourceID targetID (the plug-in asks to be ended)
//   /waitABit                   ,iii     sourceID targetID seconds (never sent by this hub)
//   /keepalive                  ,ii      sourceID targetID (never sent by this hub)
// "/askAvailablePlugins" and "/askUDI" are answered with one raw frame, not OSC: the UTF-8 text
// followed by one NUL byte (plug-in types joined by ";", or the device identification text).
//
// Routing: the connection that starts a pair owns it. Answers for the pair go to that
// connection only; requests for a pair owned by another connection are refused. The "/error"
// that refuses a request (wrong arguments, unknown pair, foreign pair) goes to the connection
// that sent it. When a connection closes, the plug-ins it owns are told to exit. A packet that
// is no OSC message or bundle closes the connection that sent it.
//
// Example, "/error" for the pair (1, 2) with the text abc, as a whole frame:
//   00 00 00 1c  2f 65 72 72 6f 72 00 00  2c 69 69 73 00 00 00 00  00 00 00 01  00 00 00 02
//   61 62 63 00
#include "ORVDistCommands.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ORVDistWire {

// The largest frame the hub accepts. A "/sendData" request costs five bytes of frame per data
// byte (one type tag and one 32-bit word), so this leaves room for blocks of some 50 MB of
// samples; anything larger is a broken or hostile peer.
constexpr std::int32_t kMaxFrameLength = 256 * 1024 * 1024;

}  // namespace ORVDistWire

// The length of the "/answerGetResultBinary" message of `byteCount` result bytes: five bytes per
// byte (its type tag and its word) and the head.
qint64 binaryAnswerLength(qint64 byteCount);

// Encodes one command as one OSC message. Returns false with an error text when the command
// has no encoding or does not fit its buffer; `osc` is then empty.
bool createOscFromCmd(const commandBase *command, QByteArray &osc, QString &error);

// One frame of the wire: the 4-byte big-endian length followed by the payload.
QByteArray frameOf(const QByteArray &payload);
