#!/usr/bin/python3
"""A small development client of the Dorirazedud for the spike plug-in (plug-in type "Kalvo").

usage: /usr/bin/python3 scripts/spike-client.py RECORDING.TRC --certificates DIR --session ID
                                                --database FILE [--port 7000]

It runs the spike plug-in over a Micromed recording of the 10-20 system as the viewer will once
the spike review window exists: the InitialConfig (no window, results stored in the embedded
Firebird database FILE for the session ID, EEG sent from outside), acknowledged once the
plug-in's processor is configured, then the recording's EEG channels in 10-second blocks, each
acknowledged, then the exit. The connection is TLS with the installation's client certificate
(DIR holds ca.crt, client.crt and client.key). It prints the number of blocks sent and exits 0,
or prints the plug-in's error and exits 1.
"""
import argparse
import os
import struct
import sys
import types
from xml.sax.saxutils import escape

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import osc_peer  # noqa: E402  (the OSC encoding and the TLS connection of the hub's tests)
from osc_peer import Failure, check, data_message, i32, i64, message, s  # noqa: E402

PHYS_RANGE = 3200.0  # microvolts at the ends of the demo recording's 16-bit range
EEG_LABELS = ["Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz", "C4", "T4", "T5", "P3", "Pz",
              "P4", "T6", "O1", "O2"]


def read_micromed(path):
    """(samples per second, begin text, EEG in microvolts [19, n]) of the demo recording: 16-bit
    frames of 19 EEG channels and the ECG from the header's data offset on."""
    with open(path, "rb") as f:
        raw = f.read()
    data_start, channels, _mux, rate, width = struct.unpack_from("<IHHHH", raw, 138)
    check(width == 2 and channels == len(EEG_LABELS) + 1, "not a recording of the demo's layout")
    day, month, year = raw[128], raw[129], raw[130] + 1900
    hour, minute, second = raw[131], raw[132], raw[133]
    frames = np.frombuffer(raw, dtype="<u2", offset=data_start)
    frames = frames[:len(frames) // channels * channels].reshape(-1, channels)
    eeg = (frames[:, :len(EEG_LABELS)].T.astype(np.float64) - 32768.0) * PHYS_RANGE / 32768.0
    begin = "%04d-%02d-%02d %02d:%02d:%02d" % (year, month, day, hour, minute, second)
    return rate, begin, eeg


def initial_config(session, database, rate, begin):
    folder, name = os.path.split(os.path.abspath(database))
    element = lambda tag, text: "<%s>%s</%s>" % (tag, escape(text), tag)  # noqa: E731
    channels = "".join('<Channel posLabel="%s" negLabel="" channelType="EEG"/>' % label for label in EEG_LABELS)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<PluginSpecificMessage messageType="KalvoInitialConfig">'
            "<SessionInformation>" + element("SessionID", session) + element("ResultStorageLocation", folder + "/") +
            element("DatabaseName", name) + element("DatabasePort", "") + element("DatabaseUserName", "") +
            element("DatabasePassword", "") + element("TrustServerCertificate", "false") + "</SessionInformation>"
            "<PluginControl>" + element("GUIEnabled", "off") + element("ShowGUIOnStartUp", "off") +
            element("WindowTitle", "Spikes") + element("ResultStorageInDBEnabled", "on") +
            element("TransferMarkerEnabled", "on") + element("EEGDataTransferFromOutside", "on") +
            element("dotsPerCmX", "37.7953") + element("dotsPerCmY", "37.7953") + "</PluginControl>"
            "<PatientSourceDataInformation>" + element("PatientFirstName", "Demo") +
            element("PatientLastName", "Recording") + element("SamplesPerSecond", "%d/1" % rate) +
            element("BeginTime", begin) + "<ChannelSetup>" + channels + "</ChannelSetup>"
            "</PatientSourceDataInformation></PluginSpecificMessage>")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("recording")
    parser.add_argument("--certificates", required=True)
    parser.add_argument("--session", required=True)
    parser.add_argument("--database", required=True)
    parser.add_argument("--port", type=int, default=7000)
    args = parser.parse_args()
    rate, begin, eeg = read_micromed(args.recording)
    options = types.SimpleNamespace(port=args.port, ca=os.path.join(args.certificates, "ca.crt"),
                                    cert=os.path.join(args.certificates, "client.crt"),
                                    key=os.path.join(args.certificates, "client.key"))
    source, target = 5, 7
    try:
        peer = osc_peer.Peer(options)
        peer.start(source, target, product="Kalvo")

        def acknowledged(kind, timeout):
            while True:
                got = peer.message(timeout)
                check(got is not None, "no acknowledgement %s in time" % kind)
                check(got[0] != "/error", "error from the plug-in: %s" % (got[2][-1] if got[2] else got,))
                if got[0] == "/acknowledge" and got[2][:2] == [source, target] and got[2][-1] == kind:
                    return

        peer.send(message("/sendPluginSpecificMessage", i32(source), i32(target), i64(2), s("pluginConfig"),
                          s(initial_config(args.session, args.database, rate, begin))))
        acknowledged("pluginSpecificMessage", 120)
        block = 10 * rate
        sent = 0
        for first in range(0, eeg.shape[1] - block + 1, block):
            # Channel after channel, as 32-bit floats.
            data = np.ascontiguousarray(eeg[:, first:first + block], dtype="<f4").tobytes()
            peer.send(data_message(source, target, 10 + sent, data, [block, len(EEG_LABELS)]))
            acknowledged("sendData", 120)
            sent += 1
        peer.send(message("/exitPlugin", i32(source), i32(target), i64(9)))
        acknowledged("exitPlugin", 60)
    except Failure as failure:
        print("spike-client: %s" % failure)
        return 1
    except (ConnectionError, OSError) as error:
        print("spike-client: connection: %r" % error)
        return 1
    print("spike-client: %d blocks of 10 s sent to the spike plug-in" % sent)
    return 0


if __name__ == "__main__":
    sys.exit(main())
