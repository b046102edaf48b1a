#pragma once
// Where the Dorirazedud finds its TLS files: the machine-wide encrypted settings file
// "ORVDistributor" ("<machine-wide data folder>/ORV/ORVDistributor.cfg"), read once at start.
// A key that is absent gives the default below the machine-wide "ORV" folder:
//
//   key                              default
//   "Certificates/authority"         <machine-wide>/ORV/Certificates/ca.crt
//                                    the installation's certificate authority (PEM); clients must
//                                    present a certificate it signed, and verify the hub with it
//   "Certificates/hubCertificate"    <machine-wide>/ORV/Certificates/Dorirazedud.crt  (PEM)
//   "Certificates/hubPrivateKey"     <machine-wide>/ORV/Certificates/Dorirazedud.key
//                                    (RSA or EC key in PEM, unencrypted, mode 0600)
//
// The same folder holds the client pair the installation's own programs use
// (client.crt, client.key); scripts/make-certificates.sh makes all five on first run. A path in
// the settings must be absolute: a relative one is refused rather than read from the working
// directory, and the hub does not start.
#include <QString>

struct HubTlsFiles
{
    QString authority;
    QString certificate;
    QString privateKey;
    // Not empty when the settings file is there but cannot be read: which files it names is
    // unknown then, and the defaults must not stand in for them.
    QString settingsProblem;
};

// The paths from the settings file, with their defaults.
HubTlsFiles hubTlsFilesFromSettings();

// The folder of the default files.
QString defaultCertificateFolder();
