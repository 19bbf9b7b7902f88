#pragma once
// The stored query definitions the services open by name (d_fybx_bcfasj,
// d_bxjl_upload, ...), held as data: result columns with their types and
// database columns, retrieval arguments, the select (written once, in the
// subset of SQL the supported databases share, arguments named ":name"),
// the sort applied after retrieval and, for the updatable ones, the update
// table, key and updatable columns.
//
// Thread rules: the definitions are built on first use and immutable after.

#include <string_view>
#include <vector>

#include "platform/dataset/data_set.h"
#include "platform/dataset/data_set_definition.h"
#include "platform/status.h"

namespace zanq {

// Every definition, in a fixed order.
const std::vector<DataSetDefinition>& StoredQueries();

// The definition called `name` (case-insensitive); nullptr when none is.
const DataSetDefinition* FindStoredQuery(std::string_view name);

// An empty data set with the layout of the definition called `name`; an
// error naming it when there is no such definition.
Result<DataSet> CreateDataSet(std::string_view name);

}  // namespace zanq
