#!/bin/bash
# Helpers the control update scripts source (the service copies this file beside them).
log() { echo "update: $*"; }
