#pragma once

#include "cli/CommandLine.h"

#include <QByteArray>
#include <QList>

class Option;

// Where every photo of a run goes, decided before the first one is converted and in batch
// order, so the names never depend on which photo finishes first. Entry i belongs to
// photo i; with one PDF for all photos every entry names that one document, called after
// the first photo. outputDir empty: beside each photo (the one PDF beside the first).
// All paths in the 8-bit file-name encoding.
QList<QByteArray> PlanOutputs(const QList<QByteArray> &photos, OutputFormat format, const QByteArray &outputDir,
                              const Option &naming);

// The folder an output path lies in, with its trailing separator.
QByteArray FolderOf(const QByteArray &path);
