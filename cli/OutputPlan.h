#pragma once

#include "cli/CommandLine.h"

#include <QByteArray>
#include <QList>

// Where every photo of a run goes, decided before the first one is converted and in batch
// order, so the names never depend on which photo finishes first. Entry i belongs to
// photo i. Photos called alike get "name.ext", "name (2).ext", ... in batch order (see
// OutputNames), so no two photos share an output; with one PDF for all photos every entry
// names that one document, called after the first photo. outputDir empty: beside each
// photo (the one PDF beside the first), names given out per folder. All paths in the
// 8-bit file-name encoding.
QList<QByteArray> PlanOutputs(const QList<QByteArray> &photos, OutputFormat format, const QByteArray &outputDir);

// The folder an output path lies in, with its trailing separator.
QByteArray FolderOf(const QByteArray &path);
