// Monitor messages and console reports.
#pragma once

// Console report of a consistency error: the heading line with the text, then the n bytes
// of dados as two hex digits and two blanks each, then a line end. Printed whether or not
// the module is verbose; n = 0 prints an empty dump line.
void MostraErroConsistencia(const char* texto, int n, const void* dados);
