#!/usr/bin/env bash
# Loads the demo warehouse into a ClickHouse database, from the same SQL files the SQLite demo uses:
# the demo database is built in SQLite first (with the demo operators' passwords), then every table
# is copied, the fact tables as MergeTree tables sorted by their dimension columns:
#   scripts/load_clickhouse.sh clickhouse://OWNER[:PASSWORD]@HOST:PORT/DATABASE [--shards CLUSTER SHARD_URI...]
# With --shards, the fact tables are spread over the cluster's shards (the servers' remote_servers
# name it; the first URI is one of them, each other shard is named by its own URI, with the same
# database name): a local table on every shard under a Distributed table of the fact table's name,
# sharded by a hash of its first dimension column; the small tables are copied to every shard.
# The database must exist (on every shard). The application server should then read it as a user whose profile has
# readonly=1 (no writes, no settings, no table functions) and the time limit and row cap, e.g. in the
# server's users.xml:
#   <profiles><leitura><readonly>1</readonly><max_execution_time>30</max_execution_time>
#     <max_result_rows>1000001</max_result_rows><result_overflow_mode>throw</result_overflow_mode>
#     <distributed_product_mode>global</distributed_product_mode></leitura></profiles>
# (the last one only matters over shards: a subquery over one fact table inside a statement over
# another is sent whole to every shard),
#   <users><qel_leitor><password>…</password><networks><ip>127.0.0.1</ip></networks>
#     <profile>leitura</profile><quota>default</quota></qel_leitor></users>
# and the demo runs on it with:
#   QEL_DB=clickhouse://qel_leitor:…@HOST:PORT/DATABASE bash scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
uri=${1:?uso: scripts/load_clickhouse.sh clickhouse://USUÁRIO[:SENHA]@HOST:PORTA/BANCO [--shards CLUSTER URI_DE_OUTRO_SHARD...]}
shift
spread=()
if [ "${1:-}" = "--shards" ]; then
  spread=(--shards "${2:?falta o nome do cluster}")
  shift 2
  for other in "$@"; do spread+=(--shard "$other"); done
fi
bash scripts/build.sh >/dev/null
db=$(mktemp --suffix=.db)
trap 'rm -f "$db"' EXIT
cat demo/catalogue_schema.sql demo/access_rules_schema.sql demo/operators_schema.sql demo/warehouse.sql | sqlite3 "$db"
for login in ADMIN:admin MARIA:maria JOAO:joao; do
  echo "${login#*:}" | build/bin/qelserver --db "$db" --set-password "${login%%:*}" >/dev/null
done
build/bin/qelserver --db "$uri" --copy-from "$db" "${spread[@]}"
echo "load_clickhouse: demo warehouse loaded; read it as a readonly=1 user (see the top of this script)"
