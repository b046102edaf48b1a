#pragma once
// Where the client finds its TLS files: the installation's machine-wide Dorirazedud settings
// file "ORVDistributor" ("<machine-wide data folder>/ORV/ORVDistributor.cfg"), the same file
// and authority key the hub reads, read at every connection. An absent key gives the default
// file in "<machine-wide data folder>/ORV/Certificates/", where the installation's certificate
// script puts them:
//   "Certificates/authority"          the installation's certificate authority (PEM)  ca.crt
//   "Certificates/clientCertificate"  the installation's client certificate (PEM)     client.crt
//   "Certificates/clientPrivateKey"   its private key (PEM, without pass phrase)      client.key
#include "TlsConnection.h"

namespace Pellor {

TlsFiles tlsFilesFromSettings();

}  // namespace Pellor
