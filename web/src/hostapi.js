// The numbers of the machine's host calls (stackvm/stackvm.h), of the object file's
// symbol types (codegen/target.h) and of the map's limits (output/mapformat.h), written
// by web/hostapi.cpp: do not edit.

// vmrun's results
export const rsENDED = 0;
export const rsFAILED = 1;
export const rsPAUSED = 2;

// a process's state, its field pfSTATE
export const psFREE = 0;
export const psREADY = 1;
export const psWAIT = 2;
export const psENDED = 3;

// vmproc's fields
export const pfSTATE = 0;
export const pfNUMBER = 1;
export const pfPC = 2;
export const pfSP = 3;
export const pfFP = 4;
export const pfBASE = 5;
export const pfTOP = 6;
export const pfCALLS = 7;

// vmframe's fields: the return address, the caller's fp, the called function's address
export const ffRETURN = 0;
export const ffCALLERFP = 1;
export const ffTARGET = 2;

// vmsym's fields
export const sfTYPE = 0;
export const sfREF = 1;
export const sfSIZE = 2;
export const sfLOCALS = 3;

// vmdefault's options: --memory, --stack, --slice
export const dfMEMORY = 0;
export const dfSTACK = 1;
export const dfSLICE = 2;

// vmsetstop's pauses of a word, vmstepping's kinds of step
export const stBREAK = 1;
export const stSTEP = 2;
export const stepNONE = 0;
export const stepINTO = 1;
export const stepOVER = 2;
export const stepOUT = 3;

// symbol types
export const symARRAY = 3;
export const symVAR = 4;
export const symFUN = 6;

// process slots: process 0 and one per stack segment
export const PROC_MAX = 32;

// the map of source positions: its version and the limits of its readers
export const MAP_VERSION = 1;
export const MAPLIM_SOURCE = 10000;
export const MAPLIM_LINE = 10004;
export const MAPLIM_FIELD = 999999999;
export const MAPLIM_LOCALS = 5000;
export const MAPLIM_FIXED = 8192;
export const MAPLIM_PER_SOURCE = 50;
export const MAPLIM_PER_WORD = 160;
