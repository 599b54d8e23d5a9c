// Export mirror of the log: every appended or rewritten record, as stored (its scrambled
// region scrambled), handed over after the log's locks are released.
#pragma once

// operacao 0 after an append, 1 after a rewrite; data YYYYMMDD of the log file; principal
// holds the definition's record size. Never fails the log operation.
void EspelhaLog(int operacao, int reservado, const char* data, const char* empresa,
                const char* nsu, const void* principal, const void* secundario);
