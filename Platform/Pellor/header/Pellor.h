#pragma once
// Pellor, the Dorirazedud client library: the C functions that the viewer's plug-in manager and
// the two schedulers resolve by name at run time (they never link against it). One client
// object holds one TLS connection to one Dorirazedud; through it the caller starts plug-in
// instances, feeds them, and polls their answers.
//
// Conventions every caller relies on:
// - Results are int, 0 = success, unless said otherwise. Texts are UTF-8 and NUL-terminated.
// - A plug-in instance is named by the pair (sourceID, targetID) that orvStartUpPluginV2 fills.
//   Target identifiers are unique within the process (the schedulers key one table by them over
//   two client objects) and never below 5 (the viewer's own plots use 0 to 4).
// - Every buffer the library hands out (plug-in list, poll text, result text, binary result)
//   stays valid until it is given back with orvFreeMemory; a buffer given back twice, or one the
//   library did not hand out, is refused with a non-zero result.
// - The library never calls back. Answers of the Dorirazedud are read when the caller polls:
//   orvPollResult hands out one poll text per call, in arrival order per instance:
//     "acknowledge:<request>"  the Dorirazedud or the plug-in acknowledged a request
//                              ("startupPlugin", "sendData", "pluginSpecificMessage",
//                              "exitPlugin", "requestPluginInfo", ...);
//     "string"                 a result text is ready for orvReadResultString;
//     "binary"                 a binary result is ready for orvReadResultBinary;
//     "requestExit"            the plug-in asks to be ended;
//     "error: <text>"          the Dorirazedud or the plug-in reported an error.
// - A client object may be used from any thread; calls on one object are serialised. The
//   handle stays usable after a lost connection: orvConnectToDistributor connects it again.
// - The connection is TLS 1.3. The hub's certificate must chain to the installation's
//   certificate authority and be fit for a server; the client presents the installation's client
//   certificate. The three files are read at every connection from the machine-wide settings
//   file "ORVDistributor": keys "Certificates/authority", "Certificates/clientCertificate" and
//   "Certificates/clientPrivateKey", by default ca.crt, client.crt and client.key in
//   "<machine-wide data folder>/ORV/Certificates/". A path in the settings must be absolute: a
//   relative one is refused rather than read from the working directory.

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PELLOR_BUILDING_LIBRARY)
#define PELLOR_EXPORT __attribute__((visibility("default")))
#else
#define PELLOR_EXPORT
#endif

// Creates a client object; null when it cannot be created.
PELLOR_EXPORT void *orvCreateORVInterfaceObj(void);

// Disconnects and releases a client object. Buffers it handed out stay valid until freed.
PELLOR_EXPORT int orvDestroyORVInterfaceObj(void *handle);

// Connects to the Dorirazedud at host:port (a previous connection of this object is closed and
// its instances forgotten first) and asks for the plug-in types it offers. 0 = connected, and
// *pluginTypes is the ";"-joined list (possibly empty), to be freed with orvFreeMemory.
PELLOR_EXPORT int orvConnectToDistributor(void *handle, const char *host, int port,
                                          char **pluginTypes);

// Closes the connection; 0 also when there was none.
PELLOR_EXPORT int orvDisconnectFromDistributor(void *handle);

// 0 while the connection is alive; reads what has arrived, so a closed peer is noticed.
PELLOR_EXPORT int orvIsConnected(void *handle);

// Sends the start request of a plug-in instance of the product (mode 1 review, 2 calculation).
// 0 = the request was sent and both identifiers are filled; the start itself is answered later
// through the poll ("acknowledge:startupPlugin" or an error).
PELLOR_EXPORT int orvStartUpPluginV2(void *handle, int *sourceID, int *targetID,
                                     const char *productName, int mode);

// Asks the instance to exit; its end is reported through the poll.
PELLOR_EXPORT int orvExitPlugin(void *handle, int sourceID, int targetID);

// Sends one data block: the type text ("float"), numdims dimensions and bytes raw data bytes.
PELLOR_EXPORT int orvSendData(void *handle, int sourceID, int targetID, const char *dataType,
                              int numdims, const int *dimensions, int bytes, const void *data);

// Sends a marker of the given type.
PELLOR_EXPORT int orvSendMarker(void *handle, int sourceID, int targetID, const char *markerType,
                                const char *marker);

// Sends a plug-in specific XML message under its key.
PELLOR_EXPORT int orvSendPluginSpecificMessage(void *handle, int sourceID, int targetID,
                                               const char *messageKey, const char *xml);

// Asks the instance for its plug-in information (answered as a result text).
PELLOR_EXPORT int orvRequestPluginInfo(void *handle, int sourceID, int targetID);

// Hands out the next poll text of the instance, or null when nothing is pending (also for an
// instance this object did not start). Non-zero only when the connection is lost and nothing
// of the instance is pending any more.
PELLOR_EXPORT int orvPollResult(void *handle, int sourceID, int targetID, char **text);

// Hands out the result text announced by "string"; non-zero when none is pending.
PELLOR_EXPORT int orvReadResultString(void *handle, int sourceID, int targetID, char **text);

// Hands out the binary result announced by "binary" with its length; non-zero when none is
// pending.
PELLOR_EXPORT int orvReadResultBinary(void *handle, int sourceID, int targetID, int *length,
                                      char **data);

// The message identifier of the last request this object sent to the instance (after a
// successful send: the request just made), and the identifier that the acknowledgement last
// handed out by orvPollResult for the instance answers (0 when that text was no
// acknowledgement). Callers that expect one acknowledgement per request match them by these
// identifiers, so a request that is never acknowledged cannot shift the matching of later ones.
// Non-zero for an instance this object does not know (also after its acknowledged exit).
PELLOR_EXPORT int orvLastRequestID(void *handle, int sourceID, int targetID, long long *messageID);
PELLOR_EXPORT int orvLastPolledID(void *handle, int sourceID, int targetID, long long *messageID);

// Gives back a buffer handed out by the library.
PELLOR_EXPORT int orvFreeMemory(void *handle, void *buffer);

#ifdef __cplusplus
}
#endif

// The function types as the callers resolve them.
typedef void *(*orvCreateORVInterfaceObj_t)(void);
typedef int (*orvDestroyORVInterfaceObj_t)(void *);
typedef int (*orvConnectToDistributor_t)(void *, const char *, int, char **);
typedef int (*orvDisconnectFromDistributor_t)(void *);
typedef int (*orvIsConnected_t)(void *);
typedef int (*orvStartUpPluginV2_t)(void *, int *, int *, const char *, int);
typedef int (*orvExitPlugin_t)(void *, int, int);
typedef int (*orvSendData_t)(void *, int, int, const char *, int, const int *, int, const void *);
typedef int (*orvSendMarker_t)(void *, int, int, const char *, const char *);
typedef int (*orvSendPluginSpecificMessage_t)(void *, int, int, const char *, const char *);
typedef int (*orvRequestPluginInfo_t)(void *, int, int);
typedef int (*orvPollResult_t)(void *, int, int, char **);
typedef int (*orvReadResultString_t)(void *, int, int, char **);
typedef int (*orvReadResultBinary_t)(void *, int, int, int *, char **);
typedef int (*orvLastRequestID_t)(void *, int, int, long long *);
typedef int (*orvLastPolledID_t)(void *, int, int, long long *);
typedef int (*orvFreeMemory_t)(void *, void *);
