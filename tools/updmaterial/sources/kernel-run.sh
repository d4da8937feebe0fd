#!/bin/sh
# The kernel update of the kernel package 0804: puts the new kernel in place for the next boot
# of the controller and records that it ran.
set -e
mkdir -p /PraxaServer/boot
echo "kernel 0804" >/PraxaServer/boot/kernel.next
echo 0804 >/PraxaServer/kernel0804.done
