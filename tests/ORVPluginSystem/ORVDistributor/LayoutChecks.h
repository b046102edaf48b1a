#pragma once
// Checks of a created database that hold for every engine: the version rows, the default marker
// types, the enciphered settings rows and the default montages with their links.
#include "DistributorTestSupport.h"

namespace LayoutChecks {

// Adds gtest failures for everything that differs from a freshly created database.
void expectDefaultContent(DistributorTest::DirectConnection &connection);

// The default montages of one layout against the montage file they came from.
void expectMontagesFromFile(DistributorTest::DirectConnection &connection, const QString &tablePrefix,
                            const QString &montageFile);

// The tables that hold rows in a fresh database, for snapshots.
QStringList tablesWithRows();

}  // namespace LayoutChecks
