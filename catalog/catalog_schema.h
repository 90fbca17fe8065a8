// catalog/catalog_schema.h: the catalog database's schema, built by 22
// named migrations.
//
// Tables (columns in stored order; later migrations append columns):
//   file(id, folderPath, fileName, absolutePath UNIQUE, size, mtime, status)
//     one row per catalogued file; status is "present", "missing" or "offline".
//   image(id, captureDate, make, model, lens, iso, shutter, aperture,
//     focalLength, width, height, orientation, rating 0..5, flag, label,
//     contentHash UNIQUE, importedAt, fileID -> file CASCADE, fileName,
//     stackID -> stack SET NULL, latitude, longitude, altitude, place,
//     gpsChecked, placeSource) one row per photo; fileName repeats the
//     file's so lists sort and search without a join.
//   collection(id, name, kind, rulesJSON, parentID -> collection SET NULL)
//   collection_image(collectionID, imageID, sortIndex) PK(collectionID, imageID)
//   version(id, imageID, name, recipeJSON, recipeHash, updatedAt, isDefault,
//     isIdentity) at most one default per photo (partial unique index).
//   keyword(id, parentID -> keyword CASCADE, name, nameKey) siblings never
//     share a nameKey; image_keyword(imageID, keywordID) UNIQUE pair.
//   stack(id, coverImageID -> image SET NULL, size)
//   snapshot(id, versionID -> version CASCADE, name, recipeJSON, createdAt)
//   archive_location(folderPath PK, state, originalPath, archivePath,
//     volumeRoot, volumeName, volumeUUID, archivedAt, manifestHash,
//     fileCount, totalBytes, volumeSource)
//   folder_alias(folderPath PK, name)
//   collection_archive(collectionID PK -> collection CASCADE, state,
//     archivePath, exportPath, volumeRoot, volumeName, volumeUUID,
//     archivedAt, manifestHash, fileCount, totalBytes, volumeSource)
//   sidecar_pending(imageID PK -> image CASCADE, fields, generation, since,
//     wasRating, wasFlag, wasLabel, notedMissing) photos whose sidecars are
//     still to get the marks named by `fields`, with what the note was made
//     against (a change of the sidecar after `since` is another program's).
//   file_damage(absolutePath PK, reason, size, mtime) files whose RAW data
//     are known not to decode whole, by path (marked at import, perhaps
//     before the copy is catalogued, with the size and time of the file it
//     was made for); a mark moves with its file's path and goes with its
//     row, and another file catalogued at its path clears it.
//   image_fts: FTS5 over (fileName, make, model, lens, keywords, place),
//     rowid = image.id, written only by triggers that follow image,
//     image_keyword and keyword inside the writing transaction.
// The header's user version is the catalog's identity (a random number
// other than 0; 0 in catalogs made before identities), which its backups
// share.
// Dates are REAL seconds since 1970 (DOUBLE), enumerations their case
// names, booleans 0/1, JSON a BLOB. Ids are AUTOINCREMENT, never reused.
//
// Example:
//   catalogMigrator().migrate(pool);   // a new file reaches "v22-sidecar-notes-since"
#pragma once

#include "catalog/db/migrator.h"

namespace zelto {

/// The migrator with "v1" … "v22-sidecar-notes-since" registered in order.
const Migrator& catalogMigrator();

}  // namespace zelto
